#pragma once

#include <sql.h>

namespace odbc {

// ADO type numbers the program reasons about.
namespace ado {
inline constexpr int Binary = 128;         // adBinary
inline constexpr int VarBinary = 204;      // adVarBinary
inline constexpr int LongVarBinary = 205;  // adLongVarBinary
}  // namespace ado

// The ADO type number that ADO reports for a column
// that ODBC describes with this SQL type and column size (0 for a type ADO
// has no number for here). A size of 0 marks the "max" types.
int adoTypeOf(SQLSMALLINT sqlType, SQLULEN columnSize);

// True for the two types the transfers accept: 204 and 205.
bool isBlobType(int adoType);

}  // namespace odbc
