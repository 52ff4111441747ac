// The floor of a transfer: the ODBC calls the program makes, with nothing
// around them — no engine, no Qt, no progress, no dialogs — and the same work
// for correctness the program does, so that quorvale-cli / bench_floor is
// what the program costs over the driver and the file system.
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

class Odbc {
public:
    explicit Odbc(const std::string& connection) {
        Check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_HANDLE_ENV, env_,
              "SQLAllocHandle");
        Check(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                            0),
              SQL_HANDLE_ENV, env_, "SQLSetEnvAttr");
        Check(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_HANDLE_ENV, env_, "SQLAllocHandle");
        std::string text = connection;
        Check(SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                               static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, dbc_, "SQLDriverConnect");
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
        return stmt;
    }

private:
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

long Export(const std::string& connection, const std::string& table, const std::string& field,
            const std::string& folder, const std::string& name, const std::string& extension) {
    Odbc odbc(connection);
    SQLHSTMT stmt = odbc.statement();
    std::string sql = "SELECT " + field + " FROM " + table;
    Check(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()),
                        static_cast<SQLINTEGER>(sql.size())),
          SQL_HANDLE_STMT, stmt, "SQLExecDirect");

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

long Import(const std::string& connection, const std::string& table, const std::string& field,
            const std::vector<std::string>& files) {
    Odbc odbc(connection);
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
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) FailErrno("open", path);
        struct stat info;
        if (::fstat(fd, &info) != 0) FailErrno("fstat", path);
        if (!S_ISREG(info.st_mode)) Fail(path + " is not a regular file");
        const SQLLEN length = static_cast<SQLLEN>(info.st_size);
        if (length == 0) {  // the program skips an empty file
            ::close(fd);
            continue;
        }

        SQLLEN atExecution = SQL_LEN_DATA_AT_EXEC(length);
        Check(SQLBindParameter(insert, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                               static_cast<SQLULEN>(length), 0, reinterpret_cast<SQLPOINTER>(1), 0,
                               &atExecution),
              SQL_HANDLE_STMT, insert, "SQLBindParameter");
        SQLRETURN rc = SQLExecute(insert);
        if (rc != SQL_NEED_DATA) Check(rc, SQL_HANDLE_STMT, insert, "SQLExecute");
        SQLPOINTER token = nullptr;
        rc = SQLParamData(insert, &token);
        while (rc == SQL_NEED_DATA) {
            SQLLEN sent = 0;
            while (sent < length) {
                const std::size_t wanted =
                    std::min<std::size_t>(kBlockSize, static_cast<std::size_t>(length - sent));
                std::size_t got = 0;
                while (got < wanted) {
                    const ssize_t n = ::read(fd, block.data() + got, wanted - got);
                    if (n < 0 && errno == EINTR) continue;
                    if (n < 0) FailErrno("read", path);
                    if (n == 0) Fail(path + " shrank while it was read");
                    got += static_cast<std::size_t>(n);
                }
                Check(SQLPutData(insert, block.data(), static_cast<SQLLEN>(wanted)),
                      SQL_HANDLE_STMT, insert, "SQLPutData");
                sent += static_cast<SQLLEN>(wanted);
            }
            // A file that grew since its length was taken is refused.
            char extra = 0;
            if (::read(fd, &extra, 1) != 0) Fail(path + " changed while it was read");
            rc = SQLParamData(insert, &token);
        }
        if (rc != SQL_NO_DATA) Check(rc, SQL_HANDLE_STMT, insert, "SQLParamData");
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
        if (indicator == SQL_NULL_DATA || std::to_string(length) != storedLength) {
            SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
            Fail("the database stored " + std::string(storedLength) + " bytes of " + path);
        }
        Check(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_HANDLE_DBC, dbc, "SQLEndTran");
        ++stored;
    }
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                      SQL_IS_UINTEGER);
    SQLFreeHandle(SQL_HANDLE_STMT, readBack);
    SQLFreeHandle(SQL_HANDLE_STMT, insert);
    return stored;
}

int Usage() {
    std::fputs(
        "usage: bench_floor export CONNECTION TABLE FIELD FOLDER NAME EXT\n"
        "       bench_floor import CONNECTION TABLE FIELD FILE...\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 7 && args[0] == "export") {
            std::printf("%ld\n", Export(args[1], args[2], args[3], args[4], args[5], args[6]));
            return 0;
        }
        if (args.size() >= 4 && args[0] == "import") {
            const std::vector<std::string> files(args.begin() + 4, args.end());
            std::printf("%ld\n", Import(args[1], args[2], args[3], files));
            return 0;
        }
        return Usage();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_floor: %s\n", error.what());
        return 1;
    }
}
