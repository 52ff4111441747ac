/*
 * Opens and owns one ODBC connection handle. The constructor resolves the connection string,
 * allocates a handle from the shared environment, sets the time-outs and connects without
 * prompting. On failure it reads the diagnostics, frees the handle and throws, so the destructor
 * only ever disconnects a handle that did connect. The DBMS name is fetched on first use and
 * cached.
 */
#include "platform/odbc/Connection.h"

#include <sqlext.h>

#include <atomic>

#include "platform/odbc/DriverResolver.h"
#include "platform/odbc/Environment.h"
#include "platform/odbc/OdbcError.h"

namespace odbc {

namespace {
// Shared by all threads and read only when a connection is made, so a change affects later
// connections alone.
std::atomic<unsigned> gDefaultLoginTimeout{15};

void setTimeoutAttribute(SQLHDBC dbc, SQLINTEGER attributeId, unsigned seconds) {
    // Drivers that do not know an attribute say so; the connection still
    // works, so a refusal here is not a failure of the operation.
    SQLSetConnectAttr(dbc, attributeId, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)),
                      SQL_IS_UINTEGER);
}
}  // namespace

unsigned defaultLoginTimeout() { return gDefaultLoginTimeout.load(); }
void setDefaultLoginTimeout(unsigned seconds) { gDefaultLoginTimeout.store(seconds); }

Connection::Connection(const std::string& connectionString, const ConnectOptions& options)
    : options_(options) {
    // Resolved first: a string the driver could not read safely is refused
    // before any handle exists.
    resolved_ = resolveConnectionString(connectionString, currentDriverFacts());

    SQLHENV env = environment();
    check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc_), SQL_HANDLE_ENV, env, "SQLAllocHandle");

    const unsigned loginTimeout = options.loginTimeout.value_or(defaultLoginTimeout());
    setTimeoutAttribute(dbc_, SQL_ATTR_LOGIN_TIMEOUT, loginTimeout);
    // The same number of seconds also bounds the connection time-out for later requests on this
    // connection.
    setTimeoutAttribute(dbc_, SQL_ATTR_CONNECTION_TIMEOUT, loginTimeout);
    SQLRETURN rc = SQLDriverConnect(dbc_, /*hwnd=*/nullptr,
                                    reinterpret_cast<SQLCHAR*>(resolved_.data()),
                                    static_cast<SQLSMALLINT>(resolved_.size()),
                                    /*out=*/nullptr, /*outMax=*/0, /*outLength=*/nullptr,
                                    SQL_DRIVER_NOPROMPT);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
        // The diagnostics are read before the handle is freed, because they are held on the
        // handle.
        OdbcError error = OdbcError::fromHandle(SQL_HANDLE_DBC, dbc_, "SQLDriverConnect", rc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        dbc_ = SQL_NULL_HDBC;
        throw error;
    }
}

Connection::~Connection() {
    if (dbc_ == SQL_NULL_HDBC) return;
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
}

const std::string& Connection::dbmsName() const {
    // An empty cache means the name has not been asked for yet. A driver that returns an empty
    // name is therefore asked again on every call.
    if (dbmsName_.empty()) {
        char name[256] = {0};
        SQLSMALLINT length = 0;
        check(SQLGetInfo(dbc_, SQL_DBMS_NAME, name, sizeof(name), &length), SQL_HANDLE_DBC, dbc_,
              "SQLGetInfo");
        dbmsName_ = name;
    }
    return dbmsName_;
}

// An exact, case-sensitive comparison with the name the driver reports.
bool Connection::isSqlServer() const { return dbmsName() == "Microsoft SQL Server"; }

}  // namespace odbc
