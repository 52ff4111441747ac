#pragma once

#include <sql.h>

#include <memory>
#include <optional>
#include <string>

#include "core/odbc/DriverResolver.h"

namespace platform {
class StopToken;
}

namespace odbc {

// The login time-out used when an operation sets none: FreeTDS would
// otherwise wait forever for a server that accepts and never answers.
inline constexpr unsigned kDefaultLoginTimeout = 15;

// How a connection is opened. Time-outs are in seconds; an unset query
// time-out leaves the driver's default.
struct ConnectOptions {
    std::optional<unsigned> loginTimeout;  // ADO ConnectionTimeout; unset: kDefaultLoginTimeout
    std::optional<unsigned> queryTimeout;  // ADO CommandTimeout
    // The port FreeTDS is sent to when the server names neither a port nor
    // an instance (tests point it at a server of their own).
    int defaultPort = kDefaultSqlServerPort;
    // When set, every statement on the connection can be stopped: a driver
    // call in flight is cancelled (SQLCancel), and a call after the stop is
    // not made (platform::Stopped is thrown instead).
    std::shared_ptr<platform::StopToken> stop;
};

// One open ODBC connection. The driver's connection lives as long as the
// Connection or any Statement made on it, whichever ends last, so a
// statement can never use a handle that was already freed.
class Connection {
public:
    // Resolves the connection string (see DriverResolver.h) and connects.
    // Throws OdbcError with the driver's diagnostics when that fails.
    explicit Connection(const std::string& connectionString, const ConnectOptions& options = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    SQLHDBC handle() const;
    const ConnectOptions& options() const { return options_; }

    // SQLGetInfo(SQL_DBMS_NAME): "Microsoft SQL Server", "SQLite", ...
    // Asked once per connection.
    const std::string& dbmsName() const;
    bool isSqlServer() const;

    // SQL Server cuts long values at the session's text size: makes it
    // unlimited, once per connection (FreeTDS already did at login when the
    // connection string says TextSize=2147483647). Nothing for other DBMSs.
    void ensureUnlimitedTextSize();

    // Transactions: autocommit off until commit() or rollback(), which end
    // the transaction and turn autocommit back on. A rollback() with nothing
    // run since the transaction last ended sends nothing: the driver's
    // (empty) transaction is left open until the connection is used again —
    // the next beginTransaction() takes it over, the next statement turns
    // autocommit on first — or closed, which ends it on the server. A run
    // that ends this way costs no request at its end.
    void beginTransaction();
    void commit();
    void rollback() noexcept;
    // End the transaction and start the next one, autocommit staying off.
    void commitAndContinue();
    void rollbackAndContinue() noexcept;

    // The string actually handed to the driver manager.
    const std::string& resolvedConnectionString() const { return resolved_; }

    // The driver's connection, disconnected and freed by its last owner.
    class Handle;
    std::shared_ptr<Handle> sharedHandle() const { return handle_; }

private:
    std::shared_ptr<Handle> handle_;
    ConnectOptions options_;
    std::string resolved_;
    mutable std::string dbmsName_;
    bool unlimitedTextSize_ = false;
};

// One unit of work on a connection whose autocommit is off (see
// beginTransaction): commit() keeps it; ended any other way — a return, an
// exception, a stop — it is rolled back, and the next one begins.
class Transaction {
public:
    explicit Transaction(Connection& connection) : connection_(connection) {}
    ~Transaction() {
        if (!committed_) connection_.rollbackAndContinue();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit() {
        connection_.commitAndContinue();
        committed_ = true;
    }

private:
    Connection& connection_;
    bool committed_ = false;
};

class Connection::Handle {
public:
    Handle(SQLHDBC dbc, bool wide) : dbc_(dbc), wide_(wide) {}
    ~Handle();
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    SQLHDBC get() const { return dbc_; }

    // Runs `sql` (UTF-8) on `stmt`, or prepares it. On a connection made
    // through the wide entry point (FreeTDS) the text goes as UTF-16 through
    // the wide one: the driver manager's own conversion of narrow text
    // passes no character beyond U+FFFF, and mangles the whole text that
    // holds one. Other drivers (SQLite's has no wide entry point) get the
    // UTF-8 bytes as they are.
    SQLRETURN execDirect(SQLHSTMT stmt, const std::string& sql) const;
    SQLRETURN prepare(SQLHSTMT stmt, const std::string& sql) const;
    // The connection was made through SQLDriverConnectW.
    bool wide() const { return wide_; }

    // Called by every statement before it runs: turns autocommit back on
    // when a rollback() left it off, and notes that the transaction, if
    // any, may now hold work.
    void beforeStatement();

private:
    friend class Connection;
    SQLHDBC dbc_;
    bool wide_;
    // Autocommit is off: a transaction is open or begins with the next
    // statement.
    bool autocommitOff_ = false;
    // Something ran since the transaction last ended.
    bool workSinceTransactionEnd_ = false;
    // rollback() found nothing to roll back and left autocommit off.
    bool autocommitRestorePending_ = false;
};

}  // namespace odbc
