#include "connection/MSSQL.h"

#include "platform/odbc/Connection.h"

namespace MSSQL {

bool CanConnect(const LoginFields& login) {
    try {
        odbc::Connection connection(ConnectionStringFor(login));
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace MSSQL
