#include "core/odbc/Connection.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "core/odbc/Environment.h"
#include "core/odbc/FreeTdsPrivateConf.h"
#include "core/odbc/OdbcError.h"
#include "core/odbc/ServerCertificateProbe.h"

namespace odbc {

namespace {
void setTimeoutAttribute(SQLHDBC dbc, SQLINTEGER attributeId, unsigned seconds) {
    // Drivers that do not know an attribute say so; the connection still
    // works, so a refusal here is not a failure of the operation.
    SQLSetConnectAttr(dbc, attributeId, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)),
                      SQL_IS_UINTEGER);
}
// FreeTDS tells a refused certificate, or encryption the server and the
// client do not agree on, only as a failed connection: after such a
// failure, when the login asked for something about encryption, the server
// is asked why (ServerCertificateProbe.h), and the reason goes first.
OdbcError withEncryptionReason(const OdbcError& error, const FreeTdsSection& section,
                               unsigned loginTimeout) {
    const bool asked =
        !section.caFile.empty() || section.encryption == "off" || section.encryption == "require";
    if (!section.filled || !asked || section.port.empty() || error.sqlState() != "08001")
        return error;
    ProbeRequest request{section.host, std::atoi(section.port.c_str()), section.encryption,
                         section.caFile, std::min(loginTimeout, 5u)};
    const std::string reason = probeEncryptionRefusal(request);
    if (reason.empty()) return error;
    return OdbcError(reason + "\n" + error.what(), error.sqlState(), error.nativeCode());
}

}  // namespace

Connection::Handle::~Handle() {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
}

Connection::Connection(const std::string& connectionString, const ConnectOptions& options)
    : options_(options) {
    // Resolved first: a string the driver could not read safely is refused
    // before any handle exists.
    DriverFacts facts = currentDriverFacts();
    facts.defaultPort = options.defaultPort;
    FreeTdsSection section;
    section.name = FreeTdsConfSection::nextName();
    resolved_ = resolveConnectionString(connectionString, facts, &section);
    // The private configuration lives as long as the login: FreeTDS reads
    // it inside SQLDriverConnect only.
    std::optional<FreeTdsConfSection> privateConf;
    if (!section.caFile.empty()) privateConf.emplace(section);

    SQLHENV env = environment();
    SQLHDBC dbc = SQL_NULL_HDBC;
    check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "SQLAllocHandle");

    const unsigned loginTimeout = options.loginTimeout.value_or(kDefaultLoginTimeout);
    setTimeoutAttribute(dbc, SQL_ATTR_LOGIN_TIMEOUT, loginTimeout);
    setTimeoutAttribute(dbc, SQL_ATTR_CONNECTION_TIMEOUT, loginTimeout);
    SQLRETURN rc =
        SQLDriverConnect(dbc, /*hwnd=*/nullptr, reinterpret_cast<SQLCHAR*>(resolved_.data()),
                         static_cast<SQLSMALLINT>(resolved_.size()),
                         /*out=*/nullptr, /*outMax=*/0, /*outLength=*/nullptr, SQL_DRIVER_NOPROMPT);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
        OdbcError error = OdbcError::fromHandle(SQL_HANDLE_DBC, dbc, "SQLDriverConnect", rc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        privateConf.reset();
        throw withEncryptionReason(error, section, loginTimeout);
    }
    handle_ = std::make_shared<Handle>(dbc);
    unlimitedTextSize_ = resolved_.find("TextSize=2147483647") != std::string::npos;
}

Connection::~Connection() = default;

SQLHDBC Connection::handle() const { return handle_->get(); }

const std::string& Connection::dbmsName() const {
    if (dbmsName_.empty()) {
        char name[256] = {0};
        SQLSMALLINT length = 0;
        check(SQLGetInfo(handle(), SQL_DBMS_NAME, name, sizeof(name), &length), SQL_HANDLE_DBC,
              handle(), "SQLGetInfo");
        dbmsName_ = name;
    }
    return dbmsName_;
}

void Connection::ensureUnlimitedTextSize() {
    if (unlimitedTextSize_ || !isSqlServer()) return;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    check(SQLAllocHandle(SQL_HANDLE_STMT, handle(), &stmt), SQL_HANDLE_DBC, handle(),
          "SQLAllocHandle");
    char sql[] = "SET TEXTSIZE 2147483647";
    const SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql), SQL_NTS);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_NO_DATA) {
        OdbcError error = OdbcError::fromHandle(SQL_HANDLE_STMT, stmt, "SQLExecDirect", rc);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        throw error;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    unlimitedTextSize_ = true;
}

void Connection::beginTransaction() {
    check(SQLSetConnectAttr(handle(), SQL_ATTR_AUTOCOMMIT,
                            reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER),
          SQL_HANDLE_DBC, handle(), "SQLSetConnectAttr");
}

void Connection::commit() {
    check(SQLEndTran(SQL_HANDLE_DBC, handle(), SQL_COMMIT), SQL_HANDLE_DBC, handle(), "SQLEndTran");
    check(SQLSetConnectAttr(handle(), SQL_ATTR_AUTOCOMMIT,
                            reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER),
          SQL_HANDLE_DBC, handle(), "SQLSetConnectAttr");
}

void Connection::commitAndContinue() {
    check(SQLEndTran(SQL_HANDLE_DBC, handle(), SQL_COMMIT), SQL_HANDLE_DBC, handle(), "SQLEndTran");
}

void Connection::rollbackAndContinue() noexcept {
    SQLEndTran(SQL_HANDLE_DBC, handle(), SQL_ROLLBACK);
}

void Connection::rollback() noexcept {
    // Whatever fails here, nothing of the transaction is kept: a server
    // rolls back what was never committed when the connection goes.
    SQLEndTran(SQL_HANDLE_DBC, handle(), SQL_ROLLBACK);
    SQLSetConnectAttr(handle(), SQL_ATTR_AUTOCOMMIT,
                      reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER);
}

bool Connection::isSqlServer() const { return dbmsName() == "Microsoft SQL Server"; }

}  // namespace odbc
