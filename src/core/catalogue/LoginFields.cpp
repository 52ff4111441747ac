#include "core/catalogue/LoginFields.h"

#include <QFileInfo>

#include "core/odbc/ConnectionString.h"
#include "core/odbc/DriverResolver.h"

namespace catalogue {

std::string connectionStringFor(const LoginFields& login) {
    const QString server =
        login.localConnection ? login.server : login.server + QLatin1Char(',') + login.port;
    return "Driver={SQL Server};" + odbc::attribute("Server", server.toStdString()) +
           odbc::attribute("Database", login.database.toStdString()) +
           odbc::attribute("Uid", login.user.toStdString()) +
           odbc::attribute("Pwd", login.password.toStdString());
}

bool sqliteStandsIn() {
    return odbc::isSqliteDriver(odbc::currentDriverFacts().registeredSqlServerDriver);
}

bool namesMissingDatabaseFile(const LoginFields& login) {
    return sqliteStandsIn() && !QFileInfo(login.database).isFile();
}

}  // namespace catalogue
