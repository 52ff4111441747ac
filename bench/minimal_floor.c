/* The least an export can do: the ODBC calls that read the values and plain
 * files written with stdio. No part file, no rename, no fsync, no lock, no
 * check of the value's length: what is on disk after a power cut is
 * whatever the kernel had written back. bench/run-export-parts times
 * quorvale-cli against it, so that the ratio shows everything the program
 * pays for its promises (a file replaces the old one only when complete,
 * and survives a power cut once reported), not only its overhead over a
 * floor built the program's way (bench_floor).
 *
 *   minimal_floor CONNECTION QUERY FOLDER NAME EXT
 *
 * SQLDriverConnect with CONNECTION as given, SQLExecDirect of QUERY (its
 * first column the value), then for each row SQLFetch and SQLGetData in
 * 64 KiB pieces into FOLDER/NAME<n>.EXT, n counting the non-NULL values
 * from 1. Prints the number of files written. */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kPieceSize = 64 * 1024 };

static void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* call) {
    if (SQL_SUCCEEDED(rc)) return;
    SQLCHAR state[6] = {0};
    SQLCHAR text[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
    fprintf(stderr, "%s failed: [%s] %s\n", call, (char*)state, (char*)text);
    exit(1);
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: minimal_floor CONNECTION QUERY FOLDER NAME EXT\n");
        return 2;
    }
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_HANDLE_ENV, env, "env");
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "dbc");
    check(
        SQLDriverConnect(dbc, NULL, (SQLCHAR*)argv[1], SQL_NTS, NULL, 0, NULL, SQL_DRIVER_NOPROMPT),
        SQL_HANDLE_DBC, dbc, "SQLDriverConnect");
    check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc, "stmt");
    check(SQLExecDirect(stmt, (SQLCHAR*)argv[2], SQL_NTS), SQL_HANDLE_STMT, stmt, "SQLExecDirect");

    static char piece[kPieceSize];
    char path[4096];
    long written = 0;
    for (;;) {
        const SQLRETURN fetched = SQLFetch(stmt);
        if (fetched == SQL_NO_DATA) break;
        check(fetched, SQL_HANDLE_STMT, stmt, "SQLFetch");
        FILE* file = NULL;
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN rc = SQLGetData(stmt, 1, SQL_C_BINARY, piece, sizeof piece, &indicator);
            if (rc == SQL_NO_DATA || indicator == SQL_NULL_DATA) break;
            check(rc, SQL_HANDLE_STMT, stmt, "SQLGetData");
            const size_t size = (indicator == SQL_NO_TOTAL || indicator > kPieceSize)
                                    ? (size_t)kPieceSize
                                    : (size_t)indicator;
            if (!file) {
                snprintf(path, sizeof path, "%s/%s%ld.%s", argv[3], argv[4], written + 1, argv[5]);
                file = fopen(path, "wb");
                if (!file) {
                    perror(path);
                    return 1;
                }
            }
            if (fwrite(piece, 1, size, file) != size) {
                perror(path);
                return 1;
            }
            if (rc == SQL_SUCCESS) break; /* the last piece */
        }
        if (file) {
            if (fclose(file) != 0) {
                perror(path);
                return 1;
            }
            ++written;
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    printf("%ld\n", written);
    return 0;
}
