#include "core/catalogue/LoginFields.h"

#include "core/odbc/ConnectionString.h"

namespace catalogue {

std::string connectionStringFor(const LoginFields& login) {
    const QString server =
        login.localConnection ? login.server : login.server + QLatin1Char(',') + login.port;
    return "Driver={SQL Server};" + odbc::attribute("Server", server.toStdString()) +
           odbc::attribute("Database", login.database.toStdString()) +
           odbc::attribute("Uid", login.user.toStdString()) +
           odbc::attribute("Pwd", login.password.toStdString());
}

}  // namespace catalogue
