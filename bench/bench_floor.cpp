// The floor of a transfer: the ODBC calls the program makes, with nothing
// around them — no engine, no Qt, no progress, no dialogs — and the same work
// for correctness the program does, so that quorvale-cli / bench_floor is
// what the program costs over the driver and the file system. As the program
// opens a transfer's connection, every connection has login and connection
// time-outs of 15 s and every statement a query time-out of 5000 s.
//
//   bench_floor export CONNECTION TABLE FIELD FOLDER NAME EXT
//       SELECT FIELD FROM TABLE; each non-NULL value read with SQLGetData in
//       64 KiB pieces into a hidden file beside FOLDER/NAME<n>.EXT, the mode
//       of a file it replaces kept, fsync'ed, then renamed into place.
//   bench_floor import CONNECTION TABLE FIELD FILE...
//       One prepared INSERT INTO TABLE (FIELD) VALUES (?), autocommit off;
//       each file sent with SQLPutData in 10240-byte blocks, its stored length
//       read back (SELECT length(FIELD) ... WHERE rowid = last_insert_rowid())
//       and compared with the file's before the file's own commit.
//   bench_floor export-server CONNECTION TABLE FIELD FOLDER NAME EXT
//   bench_floor import-server CONNECTION TABLE FIELD FILE...
//       The same with SQL Server (through FreeTDS), as the program talks to
//       a server: the DBMS asked for once (anything but SQL Server is
//       refused). The export
//       describes the column before the first row; no SET TEXTSIZE is sent,
//       as TextSize=2147483647 in the connection string has FreeTDS send it
//       at login. The import sends for each file, as one request,
//       DECLARE @stored TABLE (n bigint); INSERT INTO TABLE (FIELD)
//       OUTPUT DATALENGTH(inserted.FIELD) INTO @stored VALUES (?);
//       SELECT n, SCOPE_IDENTITY() FROM @stored;
//       (a bare OUTPUT is refused on a table with a trigger) with
//       SQLExecDirect (FreeTDS would prepare a prepared statement anew for
//       every file), the file a data-at-execution parameter in 10240-byte
//       blocks, the odd remainder first; the stored length is the SELECT's,
//       the rest of the answer is read (SQLMoreResults) rather than the
//       cursor closed on it, and the file's own commit follows.
//
// CONNECTION is the string given to SQLDriverConnect as it is; bench/run
// passes the one quorvale-cli builds for the same login. TABLE and FIELD are
// put into the SQL as they are given (quoted the way the database wants).
// Prints the number of files written or stored.
#include <fcntl.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kPieceSize = 64 * 1024;  // the export's SQLGetData piece
constexpr std::size_t kBlockSize = 10240;      // the import's SQLPutData block
// A transfer's connection, as the program opens it.
constexpr SQLULEN kLoginTimeout = 15;    // seconds, login and connection
constexpr SQLULEN kQueryTimeout = 5000;  // seconds, every statement

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

[[noreturn]] void FailErrno(const std::string& what, const std::string& path) {
    Fail(what + " " + path + ": " + std::strerror(errno));
}

void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* call) {
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) return;
    std::string message = std::string(call) + " failed";
    SQLCHAR state[6] = {0};
    SQLCHAR text[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof(text), &length)))
        message += std::string(": [") + reinterpret_cast<char*>(state) + "] " +
                   reinterpret_cast<char*>(text);
    Fail(message);
}

// SQLite's driver, or SQL Server through FreeTDS.
enum class Dbms { Sqlite, SqlServer };

class Odbc {
public:
    Odbc(const std::string& connection, Dbms dbms) : dbms_(dbms) {
        Check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_HANDLE_ENV, env_,
              "SQLAllocHandle");
        Check(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                            0),
              SQL_HANDLE_ENV, env_, "SQLSetEnvAttr");
        Check(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_HANDLE_ENV, env_, "SQLAllocHandle");
        for (const SQLINTEGER attribute : {SQL_ATTR_LOGIN_TIMEOUT, SQL_ATTR_CONNECTION_TIMEOUT})
            SQLSetConnectAttr(dbc_, attribute, reinterpret_cast<SQLPOINTER>(kLoginTimeout),
                              SQL_IS_UINTEGER);
        std::string text = connection;
        Check(SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                               static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, dbc_, "SQLDriverConnect");
        if (dbms_ == Dbms::SqlServer) {
            // What the program asks to choose its SQL; here it makes sure
            // the string did not reach another driver.
            char name[256] = {0};
            SQLSMALLINT length = 0;
            Check(SQLGetInfo(dbc_, SQL_DBMS_NAME, name, sizeof(name), &length), SQL_HANDLE_DBC,
                  dbc_, "SQLGetInfo");
            if (std::string(name) != "Microsoft SQL Server")
                Fail(std::string("the connection reached ") + name + ", not SQL Server");
        }
    }
    ~Odbc() {
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    Odbc(const Odbc&) = delete;
    Odbc& operator=(const Odbc&) = delete;

    SQLHDBC dbc() const { return dbc_; }

    SQLHSTMT statement() {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt), SQL_HANDLE_DBC, dbc_, "SQLAllocHandle");
        SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(kQueryTimeout),
                       SQL_IS_UINTEGER);
        return stmt;
    }

private:
    Dbms dbms_;
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
};

void WriteAll(int fd, const char* data, std::size_t size, const std::string& path) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            FailErrno("write", path);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

long Export(const std::string& connection, Dbms dbms, const std::string& table,
            const std::string& field, const std::string& folder, const std::string& name,
            const std::string& extension) {
    Odbc odbc(connection, dbms);
    SQLHSTMT stmt = odbc.statement();
    std::string sql = "SELECT " + field + " FROM " + table;
    Check(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()),
                        static_cast<SQLINTEGER>(sql.size())),
          SQL_HANDLE_STMT, stmt, "SQLExecDirect");
    if (dbms == Dbms::SqlServer) {  // the program checks the column's type before the rows
        SQLCHAR column[512];
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        Check(SQLDescribeCol(stmt, 1, column, sizeof(column), &nameLength, &type, &size, &digits,
                             &nullable),
              SQL_HANDLE_STMT, stmt, "SQLDescribeCol");
    }

    std::vector<char> piece(kPieceSize);
    const std::string stem = folder + "/" + name;
    const std::string dotExtension = "." + extension;
    const std::string asideStem = folder + "/.floor-" + std::to_string(::getpid()) + "-";
    long written = 0;
    for (;;) {
        const SQLRETURN fetched = SQLFetch(stmt);
        if (fetched == SQL_NO_DATA) break;
        Check(fetched, SQL_HANDLE_STMT, stmt, "SQLFetch");

        const std::string target = stem + std::to_string(written + 1) + dotExtension;
        const std::string aside = asideStem + std::to_string(written + 1) + ".part";
        int fd = -1;
        bool isNull = false;
        SQLLEN reported = -1;
        SQLLEN delivered = 0;
        for (bool first = true;; first = false) {
            SQLLEN indicator = 0;
            const SQLRETURN rc = SQLGetData(stmt, 1, SQL_C_BINARY, piece.data(),
                                            static_cast<SQLLEN>(piece.size()), &indicator);
            if (rc == SQL_NO_DATA) break;
            Check(rc, SQL_HANDLE_STMT, stmt, "SQLGetData");
            if (indicator == SQL_NULL_DATA) {
                isNull = first;
                break;
            }
            if (first && indicator != SQL_NO_TOTAL) reported = indicator;
            const std::size_t size =
                (indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) > piece.size())
                    ? piece.size()
                    : static_cast<std::size_t>(indicator);
            if (fd < 0) {
                fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd < 0) FailErrno("open", aside);
            }
            WriteAll(fd, piece.data(), size, aside);
            delivered += static_cast<SQLLEN>(size);
            if (rc == SQL_SUCCESS) break;
        }
        if (isNull) continue;
        if (fd < 0) {  // an empty value: an empty file
            fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) FailErrno("open", aside);
        }
        if (reported >= 0 && delivered != reported) {
            ::close(fd);
            ::unlink(aside.c_str());
            Fail("the value for " + target + " came short");
        }
        // A replaced file keeps its mode; the data reaches the disk before
        // the name does.
        struct stat replaced;
        if (::stat(target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode) &&
            ::fchmod(fd, replaced.st_mode & 07777) != 0)
            FailErrno("fchmod", aside);
        if (::fsync(fd) != 0) FailErrno("fsync", aside);
        if (::close(fd) != 0) FailErrno("close", aside);
        if (::rename(aside.c_str(), target.c_str()) != 0) FailErrno("rename", target);
        ++written;
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return written;
}

// Opens a file to be stored and takes its length.
int OpenFile(const std::string& path, SQLLEN& length) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) FailErrno("open", path);
    struct stat info;
    if (::fstat(fd, &info) != 0) FailErrno("fstat", path);
    if (!S_ISREG(info.st_mode)) Fail(path + " is not a regular file");
    length = static_cast<SQLLEN>(info.st_size);
    return fd;
}

// Sends the file as the data-at-execution parameter of a statement just
// executed: SQLParamData, SQLPutData in blocks of kBlockSize (with
// remainderFirst, the odd remainder first, as the program sends them),
// SQLParamData again, which is when FreeTDS sends the statement.
void PutFile(SQLHSTMT stmt, int fd, const std::string& path, SQLLEN length, bool remainderFirst,
             std::vector<char>& block) {
    SQLPOINTER token = nullptr;
    SQLRETURN rc = SQLParamData(stmt, &token);
    while (rc == SQL_NEED_DATA) {
        SQLLEN sent = 0;
        while (sent < length) {
            const SQLLEN remainder = static_cast<SQLLEN>(length % kBlockSize);
            const std::size_t wanted =
                remainderFirst && sent == 0 && remainder > 0
                    ? static_cast<std::size_t>(remainder)
                    : std::min<std::size_t>(kBlockSize, static_cast<std::size_t>(length - sent));
            std::size_t got = 0;
            while (got < wanted) {
                const ssize_t n = ::read(fd, block.data() + got, wanted - got);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) FailErrno("read", path);
                if (n == 0) Fail(path + " shrank while it was read");
                got += static_cast<std::size_t>(n);
            }
            Check(SQLPutData(stmt, block.data(), static_cast<SQLLEN>(wanted)), SQL_HANDLE_STMT,
                  stmt, "SQLPutData");
            sent += static_cast<SQLLEN>(wanted);
        }
        // A file that grew since its length was taken is refused.
        char extra = 0;
        if (::read(fd, &extra, 1) != 0) Fail(path + " changed while it was read");
        rc = SQLParamData(stmt, &token);
    }
    if (rc != SQL_NO_DATA) Check(rc, SQL_HANDLE_STMT, stmt, "SQLParamData");
}

// The file's length as a data-at-execution parameter; `atExecution` must
// outlive the statement's execution.
void BindAtExecution(SQLHSTMT insert, SQLLEN length, SQLLEN& atExecution) {
    Check(SQLBindParameter(insert, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                           static_cast<SQLULEN>(length), 0, reinterpret_cast<SQLPOINTER>(1), 0,
                           &atExecution),
          SQL_HANDLE_STMT, insert, "SQLBindParameter");
}

// The file's own commit, once the database has said it stored every byte.
void CommitIfStored(SQLHDBC dbc, SQLLEN length, SQLLEN indicator, const char* storedLength,
                    const std::string& path) {
    if (indicator == SQL_NULL_DATA || std::to_string(length) != storedLength) {
        SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
        Fail("the database stored " +
             (indicator == SQL_NULL_DATA ? std::string("no") : std::string(storedLength)) +
             " bytes of " + path);
    }
    Check(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_HANDLE_DBC, dbc, "SQLEndTran");
}

long Import(const std::string& connection, const std::string& table, const std::string& field,
            const std::vector<std::string>& files) {
    Odbc odbc(connection, Dbms::Sqlite);
    SQLHDBC dbc = odbc.dbc();
    SQLHSTMT insert = odbc.statement();
    SQLHSTMT readBack = odbc.statement();
    std::string insertSql = "INSERT INTO " + table + " (" + field + ") VALUES (?)";
    Check(SQLPrepare(insert, reinterpret_cast<SQLCHAR*>(insertSql.data()),
                     static_cast<SQLINTEGER>(insertSql.size())),
          SQL_HANDLE_STMT, insert, "SQLPrepare");
    std::string readBackSql =
        "SELECT length(" + field + ") FROM " + table + " WHERE rowid = last_insert_rowid()";
    Check(SQLPrepare(readBack, reinterpret_cast<SQLCHAR*>(readBackSql.data()),
                     static_cast<SQLINTEGER>(readBackSql.size())),
          SQL_HANDLE_STMT, readBack, "SQLPrepare");
    Check(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                            reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER),
          SQL_HANDLE_DBC, dbc, "SQLSetConnectAttr");

    std::vector<char> block(kBlockSize);
    long stored = 0;
    for (const std::string& path : files) {
        SQLLEN length = 0;
        const int fd = OpenFile(path, length);
        if (length == 0) {  // the program skips an empty file
            ::close(fd);
            continue;
        }

        SQLLEN atExecution = SQL_LEN_DATA_AT_EXEC(length);
        BindAtExecution(insert, length, atExecution);
        SQLRETURN rc = SQLExecute(insert);
        if (rc != SQL_NEED_DATA) Check(rc, SQL_HANDLE_STMT, insert, "SQLExecute");
        PutFile(insert, fd, path, length, false, block);
        ::close(fd);
        SQLFreeStmt(insert, SQL_CLOSE);

        // The database says how many bytes it stored; only then the commit.
        Check(SQLExecute(readBack), SQL_HANDLE_STMT, readBack, "SQLExecute");
        char storedLength[32] = {0};
        SQLLEN indicator = 0;
        const SQLRETURN fetched = SQLFetch(readBack);
        if (fetched == SQL_NO_DATA) Fail("no row read back for " + path);
        Check(fetched, SQL_HANDLE_STMT, readBack, "SQLFetch");
        Check(SQLGetData(readBack, 1, SQL_C_CHAR, storedLength, sizeof(storedLength), &indicator),
              SQL_HANDLE_STMT, readBack, "SQLGetData");
        SQLFreeStmt(readBack, SQL_CLOSE);
        CommitIfStored(dbc, length, indicator, storedLength, path);
        ++stored;
    }
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                      SQL_IS_UINTEGER);
    SQLFreeHandle(SQL_HANDLE_STMT, readBack);
    SQLFreeHandle(SQL_HANDLE_STMT, insert);
    return stored;
}

long ImportToServer(const std::string& connection, const std::string& table,
                    const std::string& field, const std::vector<std::string>& files) {
    Odbc odbc(connection, Dbms::SqlServer);
    SQLHDBC dbc = odbc.dbc();
    SQLHSTMT insert = odbc.statement();
    std::string insertSql = "DECLARE @stored TABLE (n bigint); INSERT INTO " + table + " (" +
                            field + ") OUTPUT DATALENGTH(inserted." + field +
                            ") INTO @stored VALUES (?); SELECT n, SCOPE_IDENTITY() FROM @stored;";
    Check(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                            reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER),
          SQL_HANDLE_DBC, dbc, "SQLSetConnectAttr");

    std::vector<char> block(kBlockSize);
    long stored = 0;
    for (const std::string& path : files) {
        SQLLEN length = 0;
        const int fd = OpenFile(path, length);
        if (length == 0) {  // the program skips an empty file
            ::close(fd);
            continue;
        }

        SQLLEN atExecution = SQL_LEN_DATA_AT_EXEC(length);
        BindAtExecution(insert, length, atExecution);
        const SQLRETURN rc = SQLExecDirect(insert, reinterpret_cast<SQLCHAR*>(insertSql.data()),
                                           static_cast<SQLINTEGER>(insertSql.size()));
        if (rc != SQL_NEED_DATA) Check(rc, SQL_HANDLE_STMT, insert, "SQLExecDirect");
        PutFile(insert, fd, path, length, true, block);
        ::close(fd);

        // The server says how many bytes it stored, in the result after the
        // INSERT's row count; only then the commit.
        char storedLength[1024] = {0};
        SQLLEN indicator = SQL_NULL_DATA;
        SQLSMALLINT columns = 0;
        while (SQL_SUCCEEDED(SQLNumResultCols(insert, &columns)) && columns == 0 &&
               SQL_SUCCEEDED(SQLMoreResults(insert))) {
        }
        const SQLRETURN fetched = SQLFetch(insert);
        if (fetched != SQL_NO_DATA) {
            Check(fetched, SQL_HANDLE_STMT, insert, "SQLFetch");
            Check(SQLGetData(insert, 1, SQL_C_CHAR, storedLength, sizeof(storedLength), &indicator),
                  SQL_HANDLE_STMT, insert, "SQLGetData");
        }
        while (SQL_SUCCEEDED(SQLMoreResults(insert))) {
        }
        SQLFreeStmt(insert, SQL_CLOSE);
        CommitIfStored(dbc, length, indicator, storedLength, path);
        ++stored;
    }
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                      SQL_IS_UINTEGER);
    SQLFreeHandle(SQL_HANDLE_STMT, insert);
    return stored;
}

int Usage() {
    std::fputs(
        "usage: bench_floor export CONNECTION TABLE FIELD FOLDER NAME EXT\n"
        "       bench_floor import CONNECTION TABLE FIELD FILE...\n"
        "       bench_floor export-server CONNECTION TABLE FIELD FOLDER NAME EXT\n"
        "       bench_floor import-server CONNECTION TABLE FIELD FILE...\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 7 && (args[0] == "export" || args[0] == "export-server")) {
            const Dbms dbms = args[0] == "export" ? Dbms::Sqlite : Dbms::SqlServer;
            std::printf("%ld\n",
                        Export(args[1], dbms, args[2], args[3], args[4], args[5], args[6]));
            return 0;
        }
        if (args.size() >= 4 && (args[0] == "import" || args[0] == "import-server")) {
            const std::vector<std::string> files(args.begin() + 4, args.end());
            std::printf("%ld\n", args[0] == "import"
                                     ? Import(args[1], args[2], args[3], files)
                                     : ImportToServer(args[1], args[2], args[3], files));
            return 0;
        }
        return Usage();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_floor: %s\n", error.what());
        return 1;
    }
}
