#include "core/catalogue/LoginFields.h"

#include <QFileInfo>
#include <stdexcept>

#include "core/odbc/ConnectionString.h"
#include "core/odbc/DriverResolver.h"

namespace catalogue {

const char* const kNoNtlmWithMicrosoftDriver =
    "Microsoft's ODBC driver logs in to Windows only as the current account: choose the "
    "Windows login with the current account, or a SQL Server login.";

std::string connectionStringFor(const LoginFields& login) {
    const std::string driver = login.driver.isEmpty()
                                   ? odbc::currentDriverFacts().registeredSqlServerDriver
                                   : login.driver.toStdString();
    return connectionStringFor(login, driver);
}

std::string connectionStringFor(const LoginFields& login, const std::string& resolvedDriver) {
    const QString server =
        login.localConnection ? login.server : login.server + QLatin1Char(',') + login.port;
    const ConnectionSecurity& security = login.security;
    const odbc::MicrosoftDriver microsoft = odbc::microsoftDriverOf(resolvedDriver);
    const std::string driver = login.driver.isEmpty() ? std::string(odbc::kSqlServerDriverName)
                                                      : login.driver.toStdString();
    std::string text = "Driver={" + driver + "};" +
                       odbc::attribute("Server", server.toStdString()) +
                       odbc::attribute("Database", login.database.toStdString());
    if (security.authentication == Authentication::Kerberos) {
        // FreeTDS asks GSSAPI for the current ticket when no user is given;
        // Microsoft's driver takes the same keyword for SSPI (Windows) or
        // the ticket (Linux), and ignores Uid and Pwd with it.
        text += "Trusted_Connection=Yes;";
    } else if (security.authentication == Authentication::Ntlm &&
               microsoft != odbc::MicrosoftDriver::None) {
        throw std::invalid_argument(kNoNtlmWithMicrosoftDriver);
    } else {
        if (security.authentication == Authentication::Ntlm &&
            !login.user.contains(QLatin1Char('\\')))
            throw std::invalid_argument(
                "A Windows login with a user name and password needs the user name as "
                "DOMAIN\\user.");
        text += odbc::attribute("Uid", login.user.toStdString()) +
                odbc::attribute("Pwd", login.password.toStdString());
    }
    // Microsoft's driver has keywords of its own; the private FreeTDS
    // configuration, the certificate probe and the ticket check follow
    // only FreeTDS (DriverResolver.h's FreeTdsSection stays unfilled).
    if (microsoft != odbc::MicrosoftDriver::None)
        return text + microsoftDriverKeywords(security, microsoft);
    if (security.encryption == Encryption::Mandatory) text += "Encryption=require;";
    if (security.encryption == Encryption::Off) text += "Encryption=off;";
    if (security.checksCertificate())
        text += odbc::attribute("CAFile", certificateAuthorityValue(security).toStdString());
    return text;
}

bool sqliteStandsIn() {
    return odbc::isSqliteDriver(odbc::currentDriverFacts().registeredSqlServerDriver);
}

bool namesMissingDatabaseFile(const LoginFields& login) {
    return sqliteStandsIn() && !QFileInfo(login.database).isFile();
}

}  // namespace catalogue
