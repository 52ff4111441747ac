/*
 * Hands out one ODBC environment per process: a function-local static allocates the handle on
 * first call, sets ODBC 3 behaviour on it, and frees it when the process's statics are destroyed.
 */
#include "core/odbc/Environment.h"

#include <sqlext.h>

#include "core/odbc/OdbcError.h"

namespace odbc {

namespace {

struct EnvironmentHandle {
    SQLHENV handle = SQL_NULL_HENV;

    EnvironmentHandle() {
        SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
            throw OdbcError("The ODBC driver manager could not create an environment.", "", 0);
        }
        check(SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_HANDLE_ENV, handle, "SQLSetEnvAttr");
    }
    ~EnvironmentHandle() { SQLFreeHandle(SQL_HANDLE_ENV, handle); }
};

}  // namespace

SQLHENV environment() {
    // Initialisation of this static is thread-safe, and if the constructor throws, the next call
    // tries again.
    static EnvironmentHandle env;
    return env.handle;
}

}  // namespace odbc
