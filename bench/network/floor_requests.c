/* The floor of an import over a network: a bare ODBC program that stores
 * each file as a new row with as few requests as ODBC allows, and nothing
 * else (no confirmation of the stored length, no key, no Qt).
 *
 *   floor_requests one      CONNECTION TABLE COLUMN FILE...
 *       one INSERT per file, autocommit on: one request per file;
 *   floor_requests paramset N CONNECTION TABLE COLUMN FILE...
 *       N files per SQLExecDirect through a parameter array
 *       (SQL_ATTR_PARAMSET_SIZE), one transaction per N files;
 *   floor_requests batch N  CONNECTION TABLE COLUMN FILE...
 *       N INSERTs in one statement text with N parameters, one
 *       transaction per N files;
 *   floor_requests update   CONNECTION TABLE COLUMN KEYCOLUMN FILE...
 *       for each file one UPDATE of the row whose KEYCOLUMN is the file's
 *       name without its extension, autocommit on: one request per file.
 *
 * The last two tell how FreeTDS sends several files at once; bench/network/run
 * times quorvale-cli against the first. TABLE and COLUMN go into the
 * statement as given (quoted by the caller). Files are read whole.
 */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static SQLHENV env;
static SQLHDBC dbc;
static SQLHSTMT stmt;

static void fail(SQLSMALLINT type, SQLHANDLE handle, const char* what) {
    SQLCHAR state[6], text[1024];
    SQLINTEGER native;
    SQLSMALLINT length;
    fprintf(stderr, "%s failed\n", what);
    for (SQLSMALLINT i = 1; SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text,
                                          &length) == SQL_SUCCESS;
         ++i)
        fprintf(stderr, "  %s %d %s\n", state, (int)native, text);
    exit(1);
}

static void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_NO_DATA)
        fail(type, handle, what);
}

static char* readFile(const char* path, SQLLEN* length) {
    FILE* file = fopen(path, "rb");
    if (!file) {
        perror(path);
        exit(1);
    }
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    char* bytes = malloc(size > 0 ? size : 1);
    if (fread(bytes, 1, size, file) != (size_t)size) {
        perror(path);
        exit(1);
    }
    fclose(file);
    *length = size;
    return bytes;
}

/* Reads every answer of the statement to its end. */
static void drain(void) {
    SQLRETURN rc;
    do {
        rc = SQLMoreResults(stmt);
        check(rc, SQL_HANDLE_STMT, stmt, "SQLMoreResults");
    } while (rc != SQL_NO_DATA);
    SQLFreeStmt(stmt, SQL_CLOSE);
}

static void execute(const char* sql) {
    check(SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS), SQL_HANDLE_STMT, stmt, "SQLExecDirect");
}

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: floor_requests one|paramset N|batch N|update CONNECTION TABLE "
                        "COLUMN [KEYCOLUMN] FILE...\n");
        return 2;
    }
    const char* mode = argv[1];
    int group = 1, first = 2;
    const int update = strcmp(mode, "update") == 0;
    if (strcmp(mode, "one") != 0 && !update) {
        group = atoi(argv[2]);
        first = 3;
    }
    const char* connection = argv[first];
    const char* table = argv[first + 1];
    const char* column = argv[first + 2];
    const char* keyColumn = update ? argv[first + 3] : NULL;
    char** files = argv + first + 3 + update;
    int count = argc - first - 3 - update;

    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    check(SQLDriverConnect(dbc, NULL, (SQLCHAR*)connection, SQL_NTS, NULL, 0, NULL,
                           SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc, "SQLDriverConnect");
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    if (group > 1)
        SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);

    char insert[1024];
    snprintf(insert, sizeof insert, "INSERT INTO %s (%s) VALUES (?)", table, column);
    for (int at = 0; at < count; at += group) {
        int n = count - at < group ? count - at : group;
        SQLLEN* lengths = calloc(n, sizeof(SQLLEN));
        char** values = calloc(n, sizeof(char*));
        SQLLEN widest = 1;
        for (int i = 0; i < n; ++i) {
            values[i] = readFile(files[at + i], &lengths[i]);
            if (lengths[i] > widest) widest = lengths[i];
        }
        if (strcmp(mode, "paramset") == 0) {
            /* One column of N values, each in a slot of the widest length. */
            char* slots = malloc(widest * n);
            for (int i = 0; i < n; ++i) memcpy(slots + widest * i, values[i], lengths[i]);
            SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_TYPE, SQL_PARAM_BIND_BY_COLUMN, 0);
            SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)(SQLULEN)n, 0);
            check(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                                   widest, 0, slots, widest, lengths),
                  SQL_HANDLE_STMT, stmt, "SQLBindParameter");
            execute(insert);
            drain();
            free(slots);
        } else {
            if (update) {
                /* The key: the file's base name without its extension. */
                const char* slash = strrchr(files[at], '/');
                char key[256];
                snprintf(key, sizeof key, "%s", slash ? slash + 1 : files[at]);
                char* dot = strrchr(key, '.');
                if (dot) *dot = 0;
                snprintf(insert, sizeof insert, "UPDATE %s SET %s = ? WHERE %s = N'%s'", table,
                         column, keyColumn, key);
            }
            size_t size = (strlen(insert) + 2) * n + 1;
            char* text = malloc(size);
            text[0] = 0;
            for (int i = 0; i < n; ++i) {
                strcat(text, insert);
                strcat(text, "; ");
                check(SQLBindParameter(stmt, i + 1, SQL_PARAM_INPUT, SQL_C_BINARY,
                                       SQL_LONGVARBINARY, lengths[i] > 0 ? lengths[i] : 1, 0,
                                       values[i], lengths[i], &lengths[i]),
                      SQL_HANDLE_STMT, stmt, "SQLBindParameter");
            }
            execute(text);
            if (group == 1) {
                SQLLEN rows = 0;
                SQLRowCount(stmt, &rows);
                if (rows != 1) {
                    fprintf(stderr, "%s: %ld rows stored\n", files[at], (long)rows);
                    return 1;
                }
            }
            drain();
            SQLFreeStmt(stmt, SQL_RESET_PARAMS);
            free(text);
        }
        if (group > 1)
            check(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_HANDLE_DBC, dbc, "SQLEndTran");
        for (int i = 0; i < n; ++i) free(values[i]);
        free(values);
        free(lengths);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}
