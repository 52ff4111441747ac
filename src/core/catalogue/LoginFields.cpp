#include "core/catalogue/LoginFields.h"

#include <QFileInfo>
#include <stdexcept>

#include "core/odbc/ConnectionString.h"
#include "core/odbc/DriverResolver.h"

namespace catalogue {

std::string connectionStringFor(const LoginFields& login) {
    const QString server =
        login.localConnection ? login.server : login.server + QLatin1Char(',') + login.port;
    const ConnectionSecurity& security = login.security;
    std::string text = "Driver={SQL Server};" + odbc::attribute("Server", server.toStdString()) +
                       odbc::attribute("Database", login.database.toStdString());
    if (security.authentication == Authentication::Kerberos) {
        // FreeTDS asks GSSAPI for the current ticket when no user is given.
        text += "Trusted_Connection=Yes;";
    } else {
        if (security.authentication == Authentication::Ntlm &&
            !login.user.contains(QLatin1Char('\\')))
            throw std::invalid_argument(
                "A Windows login with a user name and password needs the user name as "
                "DOMAIN\\user.");
        text += odbc::attribute("Uid", login.user.toStdString()) +
                odbc::attribute("Pwd", login.password.toStdString());
    }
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
