#pragma once

#include <sql.h>

namespace odbc {

// The process's one ODBC environment (ODBC 3 behaviour, no connection
// pooling: every operation of the program opens and releases its own
// connection). Created on first use.
SQLHENV environment();

}  // namespace odbc
