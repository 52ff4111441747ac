/*
 * Maps an ODBC column description, its SQL type and size, to ADO's type number, and tells which
 * numbers count as blobs. adoTypeOf is a flat switch. isBlobType then checks its result, so only
 * variable-length binary columns pass.
 */
#include "core/odbc/AdoType.h"

#include <sqlext.h>
#include <sqlucode.h>

namespace odbc {

int adoTypeOf(SQLSMALLINT sqlType, SQLULEN columnSize) {
    const bool maxSized = columnSize == 0;
    switch (sqlType) {
        case SQL_BINARY:
            return ado::Binary;
        case SQL_VARBINARY:
            // A VARBINARY wider than 8000 is treated like a max column: size 9000 gives
            // LongVarBinary (205), and size 100 gives VarBinary (204).
            return (maxSized || columnSize > 8000) ? ado::LongVarBinary : ado::VarBinary;
        case SQL_LONGVARBINARY:
            return ado::LongVarBinary;
        case SQL_CHAR:
            return 129;
        case SQL_VARCHAR:
            return maxSized ? 201 : 200;
        case SQL_LONGVARCHAR:
            return 201;
        case SQL_WCHAR:
            return 130;
        case SQL_WVARCHAR:
            return maxSized ? 203 : 202;
        case SQL_WLONGVARCHAR:
            return 203;
        case SQL_INTEGER:
            return 3;
        case SQL_SMALLINT:
            return 2;
        case SQL_TINYINT:
            return 17;
        case SQL_BIGINT:
            return 20;
        case SQL_BIT:
            return 11;
        case SQL_REAL:
            return 4;
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return 5;
        case SQL_NUMERIC:
        case SQL_DECIMAL:
            return 131;
        case SQL_TYPE_DATE:
        case SQL_DATE:
            return 133;
        case SQL_TYPE_TIME:
        case SQL_TIME:
            return 134;
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP:
            return 135;
        case SQL_GUID:
            return 72;
        // Unlisted types give 0, which isBlobType rejects.
        default:
            return 0;
    }
}

// SQL_BINARY maps to Binary (128) and is not accepted here.
bool isBlobType(int adoType) { return adoType == ado::VarBinary || adoType == ado::LongVarBinary; }

}  // namespace odbc
