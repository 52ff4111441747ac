#pragma once

#include <sql.h>

#include <optional>
#include <string>

namespace odbc {

// Time-outs in seconds; an unset value leaves the driver's default, except
// that the login time-out falls back to defaultLoginTimeout(): FreeTDS would
// otherwise wait forever for a server that accepts and never answers.
struct ConnectOptions {
    std::optional<unsigned> loginTimeout;       // ADO ConnectionTimeout
    std::optional<unsigned> queryTimeout;       // ADO CommandTimeout
};

// The login time-out used when an operation sets none (15 seconds).
unsigned defaultLoginTimeout();
// Tests shorten it so that a silent server is given up on quickly.
void setDefaultLoginTimeout(unsigned seconds);

// One open ODBC connection, closed and released by the destructor.
class Connection {
public:
    // Resolves the connection string (see DriverResolver.h) and connects.
    // Throws OdbcError with the driver's diagnostics when that fails.
    explicit Connection(const std::string& connectionString, const ConnectOptions& options = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    SQLHDBC handle() const { return dbc_; }
    const ConnectOptions& options() const { return options_; }

    // SQLGetInfo(SQL_DBMS_NAME): "Microsoft SQL Server", "SQLite", ...
    // Asked once per connection.
    const std::string& dbmsName() const;
    bool isSqlServer() const;

    // The string actually handed to the driver manager.
    const std::string& resolvedConnectionString() const { return resolved_; }

private:
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    ConnectOptions options_;
    std::string resolved_;
    mutable std::string dbmsName_;
};

}  // namespace odbc
