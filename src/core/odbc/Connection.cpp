#include "core/odbc/Connection.h"

#include <locale.h>
#include <sqlext.h>

#include <QString>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "core/odbc/ConnectionString.h"
#include "core/odbc/Environment.h"
#include "core/odbc/FreeTdsPrivateConf.h"
#include "core/odbc/KerberosTicket.h"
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
                               unsigned loginTimeout, platform::StopToken* stop) {
    const bool asked =
        !section.caFile.empty() || section.encryption == "off" || section.encryption == "require";
    if (!section.filled || !asked || section.port.empty() || error.sqlState() != "08001")
        return error;
    ProbeRequest request{section.host, std::atoi(section.port.c_str()), section.encryption,
                         section.caFile};
    request.deadline =
        std::min<std::chrono::milliseconds>(request.deadline, std::chrono::seconds(loginTimeout));
    request.stop = stop;
    const std::string reason = probeEncryptionRefusal(request);
    if (reason.empty()) return error;
    return OdbcError(reason + "\n" + error.what(), error.sqlState(), error.nativeCode());
}

// FreeTDS logs in with the current Kerberos ticket when told
// Trusted_Connection=Yes or given no user name, and through NTLM with a user
// name DOMAIN\user. It says little of a failed Windows login: without a
// ticket only that the connection failed (it sends nothing); a refused one
// comes in SQL Server's words about an "untrusted domain" (error 18452,
// Microsoft's page "MSSQLSERVER_18452"). The user reads what to do first.
OdbcError withWindowsLoginReason(const OdbcError& error, const std::string& connectionString,
                                 const FreeTdsSection& section) {
    constexpr long kUntrustedWindowsLogin = 18452;
    if (!section.filled) return error;
    const ConnectionString keys = ConnectionString::parse(connectionString);
    const bool kerberos =
        equalsIgnoringCase(keys.value("Trusted_Connection").value_or(""), "yes") ||
        keys.value("UID").value_or("").empty();
    std::string reason;
    if (kerberos && !holdsKerberosTicket())
        reason =
            "No Kerberos ticket was found: a Windows login with the current ticket needs one. "
            "Get one with kinit (e.g. \"kinit user@EXAMPLE.COM\"), then try again.";
    else if (error.hasNativeCode(kUntrustedWindowsLogin))
        reason = kerberos ? "The server could not accept the Kerberos ticket: its administrator "
                            "can check that the server's service name (MSSQLSvc/host:port) is "
                            "registered with its current keys."
                          : "The server refused the Windows login: check the domain, the user "
                            "name (DOMAIN\\user) and the password.";
    if (reason.empty()) return error;
    return OdbcError(reason + "\n" + error.what(), error.sqlState(), error.nativeCode());
}

// While it lives, this thread's character type is UTF-8 (C.UTF-8): the
// rest of the process keeps its locale. Windows' driver manager converts
// with the program's code page instead, UTF-8 by its manifest.
#ifdef _WIN32
struct Utf8ThreadLocale {};
#else
class Utf8ThreadLocale {
public:
    Utf8ThreadLocale() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{})) {
        if (utf8_) previous_ = uselocale(utf8_);
    }
    ~Utf8ThreadLocale() {
        if (!utf8_) return;
        uselocale(previous_);
        freelocale(utf8_);
    }
    Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
    Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

private:
    locale_t utf8_;
    locale_t previous_{};
};
#endif

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's SQLWCHAR is UTF-16");

std::u16string utf16(const std::string& utf8) {
    return QString::fromStdString(utf8).toStdU16String();
}

// FreeTDS is called through the driver manager's wide entry point: through
// the narrow one it reads the connection string as Latin-1, and a
// password's other characters never arrive. unixODBC passes every later
// narrow call on a connection made so (names, messages) through the
// driver's wide one, converting with the character set its connection
// handle was made with (see Connection::Connection) — as UCS-2: a text with
// a character beyond U+FFFF comes through byte by byte, as Latin-1. So the
// text of statements goes wide from here (Handle::execDirect). Other drivers
// (SQLite's, which has no wide entry point) get the UTF-8 bytes as they are.
SQLRETURN driverConnect(SQLHDBC dbc, std::string connectionString, bool freeTds) {
    if (!freeTds)
        return SQLDriverConnect(dbc, /*hwnd=*/nullptr,
                                reinterpret_cast<SQLCHAR*>(connectionString.data()),
                                static_cast<SQLSMALLINT>(connectionString.size()), /*out=*/nullptr,
                                /*outMax=*/0, /*outLength=*/nullptr, SQL_DRIVER_NOPROMPT);
    std::u16string wide = utf16(connectionString);
    return SQLDriverConnectW(dbc, /*hwnd=*/nullptr, reinterpret_cast<SQLWCHAR*>(wide.data()),
                             static_cast<SQLSMALLINT>(wide.size()), /*out=*/nullptr,
                             /*outMax=*/0, /*outLength=*/nullptr, SQL_DRIVER_NOPROMPT);
}

}  // namespace

void Connection::Handle::beforeStatement() {
    if (autocommitRestorePending_) {
        check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER),
              SQL_HANDLE_DBC, dbc_, "SQLSetConnectAttr", wide_);
        autocommitRestorePending_ = false;
        autocommitOff_ = false;
    }
    workSinceTransactionEnd_ = true;
}

SQLRETURN Connection::Handle::execDirect(SQLHSTMT stmt, const std::string& sql) const {
    if (wide_) {
        std::u16string text = utf16(sql);
        return SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(text.data()),
                              static_cast<SQLINTEGER>(text.size()));
    }
    std::string text = sql;
    return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()),
                         static_cast<SQLINTEGER>(text.size()));
}

SQLRETURN Connection::Handle::prepare(SQLHSTMT stmt, const std::string& sql) const {
    if (wide_) {
        std::u16string text = utf16(sql);
        return SQLPrepareW(stmt, reinterpret_cast<SQLWCHAR*>(text.data()),
                           static_cast<SQLINTEGER>(text.size()));
    }
    std::string text = sql;
    return SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(text.data()),
                      static_cast<SQLINTEGER>(text.size()));
}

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
    {
        // unixODBC takes a connection's narrow character set from the
        // thread's locale when the handle is made: UTF-8, as this program's
        // strings are, whatever the process's locale (ASCII in a program
        // that never calls setlocale).
        const Utf8ThreadLocale utf8;
        check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "SQLAllocHandle");
    }

    const unsigned loginTimeout = options.loginTimeout.value_or(kDefaultLoginTimeout);
    setTimeoutAttribute(dbc, SQL_ATTR_LOGIN_TIMEOUT, loginTimeout);
    setTimeoutAttribute(dbc, SQL_ATTR_CONNECTION_TIMEOUT, loginTimeout);
    const SQLRETURN rc = driverConnect(dbc, resolved_, section.filled);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
        OdbcError error =
            OdbcError::fromHandle(SQL_HANDLE_DBC, dbc, "SQLDriverConnect", rc, section.filled);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        privateConf.reset();
        throw withWindowsLoginReason(
            withEncryptionReason(error, section, loginTimeout, options.stop.get()),
            connectionString, section);
    }
    handle_ = std::make_shared<Handle>(dbc, section.filled);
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
    handle_->beforeStatement();
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    check(SQLAllocHandle(SQL_HANDLE_STMT, handle(), &stmt), SQL_HANDLE_DBC, handle(),
          "SQLAllocHandle");
    const SQLRETURN rc = handle_->execDirect(stmt, "SET TEXTSIZE 2147483647");
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_NO_DATA) {
        OdbcError error =
            OdbcError::fromHandle(SQL_HANDLE_STMT, stmt, "SQLExecDirect", rc, handle_->wide());
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        throw error;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    unlimitedTextSize_ = true;
}

void Connection::beginTransaction() {
    Handle& state = *handle_;
    state.workSinceTransactionEnd_ = false;
    state.autocommitRestorePending_ = false;
    // Still off after a rollback() that sent nothing: the driver's
    // transaction is empty and serves.
    if (state.autocommitOff_) return;
    check(SQLSetConnectAttr(handle(), SQL_ATTR_AUTOCOMMIT,
                            reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER),
          SQL_HANDLE_DBC, handle(), "SQLSetConnectAttr", handle_->wide());
    state.autocommitOff_ = true;
}

void Connection::commit() {
    check(SQLEndTran(SQL_HANDLE_DBC, handle(), SQL_COMMIT), SQL_HANDLE_DBC, handle(), "SQLEndTran",
          handle_->wide());
    handle_->workSinceTransactionEnd_ = false;
    check(SQLSetConnectAttr(handle(), SQL_ATTR_AUTOCOMMIT,
                            reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER),
          SQL_HANDLE_DBC, handle(), "SQLSetConnectAttr", handle_->wide());
    handle_->autocommitOff_ = false;
}

void Connection::commitAndContinue() {
    check(SQLEndTran(SQL_HANDLE_DBC, handle(), SQL_COMMIT), SQL_HANDLE_DBC, handle(), "SQLEndTran",
          handle_->wide());
    handle_->workSinceTransactionEnd_ = false;
}

void Connection::rollbackAndContinue() noexcept {
    // Counted as ended even when the rollback fails: the connection is then
    // gone, or the server ended the transaction itself (a deadlock's victim).
    SQLEndTran(SQL_HANDLE_DBC, handle(), SQL_ROLLBACK);
    handle_->workSinceTransactionEnd_ = false;
}

void Connection::rollback() noexcept {
    Handle& state = *handle_;
    if (!state.autocommitOff_) return;
    if (!state.workSinceTransactionEnd_) {
        state.autocommitRestorePending_ = true;
        return;
    }
    // Whatever fails here, nothing of the transaction is kept: a server
    // rolls back what was never committed when the connection goes.
    SQLEndTran(SQL_HANDLE_DBC, handle(), SQL_ROLLBACK);
    SQLSetConnectAttr(handle(), SQL_ATTR_AUTOCOMMIT,
                      reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER);
    state.workSinceTransactionEnd_ = false;
    state.autocommitOff_ = false;
}

bool Connection::isSqlServer() const { return dbmsName() == "Microsoft SQL Server"; }

}  // namespace odbc
