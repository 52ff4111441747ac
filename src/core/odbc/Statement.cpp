/*
 * Wraps one ODBC statement handle on a connection handle that the connection shares. Each call
 * that can block on the server holds an interruptible() guard while it runs, so that a stop issues
 * SQLCancel, and check() then reports the stop rather than the failure the cancel caused. On a
 * wide connection, names and SQL go through the wide entry points. A statement is executed
 * directly, prepared and then executed, or run with bound or streamed binary parameters. Its
 * results are then read with columnCount, describe, fetch, text or readBinary, and moreResults,
 * nextResultWithColumns, finishResults or closeCursor move past or close the rest.
 */
#include "core/odbc/Statement.h"

#include <sqlext.h>

#include <QString>
#include <algorithm>
#include <optional>
#include <vector>

#include "core/odbc/AdoType.h"
#include "core/odbc/Connection.h"
#include "core/odbc/OdbcError.h"

namespace odbc {

Statement::Statement(Connection& connection)
    : connection_(connection.sharedHandle()), stop_(connection.options().stop) {
    SQLHDBC dbc = connection.handle();
    odbc::check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt_), SQL_HANDLE_DBC, dbc,
                "SQLAllocHandle");
    // The query time-out is applied only when the options hold one, and the result of
    // SQLSetStmtAttr is ignored.
    if (auto timeout = connection.options().queryTimeout) {
        // Not every driver knows a query time-out; that is no reason to fail.
        SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(*timeout)),
                       SQL_IS_UINTEGER);
    }
}

Statement::~Statement() {
    if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
}

void Statement::check(SQLRETURN rc, const char* call) const {
    // A call cancelled by a stop fails; what the caller hears is the stop.
    if (stop_ && rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_NO_DATA &&
        rc != SQL_NEED_DATA)
        stop_->throwIfStopped();
    odbc::check(rc, SQL_HANDLE_STMT, stmt_, call, connection_->wide());
}

platform::StopToken::InterruptibleCall Statement::interruptible() const {
    const SQLHSTMT stmt = stmt_;
    // The handle is copied into the callback. Callers keep the returned object in a local for
    // exactly the span of the call that a stop should cancel.
    return platform::StopToken::InterruptibleCall(stop_.get(), [stmt] { SQLCancel(stmt); });
}

void Statement::execute(const std::string& sql) {
    connection_->beforeStatement();
    const auto call = interruptible();
    // SQL_NO_DATA from a statement that touched no rows must be caught before check, which would
    // throw for it.
    SQLRETURN rc = connection_->execDirect(stmt_, sql);
    if (rc == SQL_NO_DATA) return;  // a statement that touched no rows
    check(rc, "SQLExecDirect");
}

void Statement::tables(const std::string* namePattern) {
    connection_->beforeStatement();
    const auto call = interruptible();
    // Wide on a wide connection, as statements are (Connection::Handle::execDirect).
    if (connection_->wide()) {
        // A null `namePattern` passes a null pointer, which matches all tables. The wide length
        // counts UTF-16 code units.
        std::u16string pattern =
            namePattern ? QString::fromStdString(*namePattern).toStdU16String() : u"";
        check(SQLTablesW(stmt_, /*catalog=*/nullptr, 0, /*schema=*/nullptr, 0,
                         namePattern ? reinterpret_cast<SQLWCHAR*>(pattern.data()) : nullptr,
                         static_cast<SQLSMALLINT>(pattern.size()), /*type=*/nullptr, 0),
              "SQLTables");
        return;
    }
    std::string pattern = namePattern ? *namePattern : std::string();
    check(SQLTables(stmt_, /*catalog=*/nullptr, 0, /*schema=*/nullptr, 0,
                    namePattern ? reinterpret_cast<SQLCHAR*>(pattern.data()) : nullptr,
                    static_cast<SQLSMALLINT>(pattern.size()), /*type=*/nullptr, 0),
          "SQLTables");
}

int Statement::columnCount() const {
    SQLSMALLINT count = 0;
    // A count of 0 means the current result has no columns, such as an UPDATE's row count.
    check(SQLNumResultCols(stmt_, &count), "SQLNumResultCols");
    return count;
}

namespace {
// SQLDescribeCol, narrow or wide: the column's name (UTF-8) into `name`.
template <typename Char>
SQLRETURN describeColumn(SQLHSTMT stmt, int ordinal, std::string& name, ColumnDescription& column) {
    std::vector<Char> text(512);
    SQLSMALLINT length = 0;
    SQLSMALLINT decimalDigits = 0;
    SQLSMALLINT nullable = 0;
    const auto describe = [&] {
        // `ordinal` is zero-based, while ODBC numbers columns from 1.
        const auto number = static_cast<SQLUSMALLINT>(ordinal + 1);
        const auto room = static_cast<SQLSMALLINT>(text.size());
        if constexpr (sizeof(Char) == 1)
            return SQLDescribeCol(stmt, number, text.data(), room, &length, &column.sqlType,
                                  &column.size, &decimalDigits, &nullable);
        else
            return SQLDescribeColW(stmt, number, text.data(), room, &length, &column.sqlType,
                                   &column.size, &decimalDigits, &nullable);
    };
    SQLRETURN rc = describe();
    // A truncated name reports its full length. A 600-character name gives length 600 ≥ 512, so
    // the buffer grows to 601 and the call is repeated.
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
        text.resize(static_cast<size_t>(length) + 1);
        rc = describe();
    }
    if constexpr (sizeof(Char) == 1)
        name = reinterpret_cast<const char*>(text.data());
    else
        name = QString::fromUtf16(reinterpret_cast<const char16_t*>(text.data())).toStdString();
    return rc;
}
}  // namespace

ColumnDescription Statement::describe(int ordinal) const {
    ColumnDescription column;
    // Wide on a wide connection: names beyond U+FFFF come through whole.
    const SQLRETURN rc = connection_->wide()
                             ? describeColumn<SQLWCHAR>(stmt_, ordinal, column.name, column)
                             : describeColumn<SQLCHAR>(stmt_, ordinal, column.name, column);
    check(rc, "SQLDescribeCol");
    // The ADO type is derived from the SQL type and size the driver reported.
    column.adoType = adoTypeOf(column.sqlType, column.size);
    return column;
}

bool Statement::fetch() {
    const auto call = interruptible();
    SQLRETURN rc = SQLFetch(stmt_);
    // SQL_NO_DATA marks the end of the rows. Any other result goes through check.
    if (rc == SQL_NO_DATA) return false;
    check(rc, "SQLFetch");
    return true;
}

std::optional<std::string> Statement::text(int ordinal) {
    std::string value;
    char buffer[1024];
    for (;;) {
        SQLLEN indicator = 0;
        const auto call = interruptible();
        SQLRETURN rc = SQLGetData(stmt_, static_cast<SQLUSMALLINT>(ordinal + 1), SQL_C_CHAR, buffer,
                                  sizeof(buffer), &indicator);
        if (rc == SQL_NO_DATA) break;
        check(rc, "SQLGetData");
        if (indicator == SQL_NULL_DATA) return std::nullopt;
        // Each piece ends with a NUL that is not part of the value.
        const size_t room = sizeof(buffer) - 1;
        // A truncated piece reports the remaining total or SQL_NO_TOTAL, and only 1023 characters
        // of it fit. A 2500-byte value comes in pieces of 1023, 1023 and 454, and only the last
        // returns SQL_SUCCESS.
        const size_t piece = (indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > room)
                                 ? room
                                 : static_cast<size_t>(indicator);
        value.append(buffer, piece);
        if (rc == SQL_SUCCESS) break;
    }
    return value;
}

Statement::BinaryRead Statement::readBinary(int ordinal,
                                            const std::function<void(std::span<const char>)>& sink,
                                            std::size_t pieceSize) {
    // The piece buffer is kept across calls and reallocated only when the piece size changes.
    if (pieceBuffer_.size() != pieceSize) pieceBuffer_.assign(pieceSize, 0);
    std::vector<char>& buffer = pieceBuffer_;
    BinaryRead result;
    for (bool first = true;; first = false) {
        SQLLEN indicator = 0;
        SQLRETURN rc = SQL_ERROR;
        {
            const auto call = interruptible();
            rc = SQLGetData(stmt_, static_cast<SQLUSMALLINT>(ordinal + 1), SQL_C_BINARY,
                            buffer.data(), static_cast<SQLLEN>(buffer.size()), &indicator);
        }
        if (rc == SQL_NO_DATA) return result;
        check(rc, "SQLGetData");
        if (indicator == SQL_NULL_DATA) {
            // Only the first call can report NULL. A value that was already partly delivered is
            // never marked null.
            result.isNull = first;
            return result;
        }
        // `reportedLength` is the total from the first call, when the driver knows it. Later
        // indicators count only what remains.
        if (first && indicator != SQL_NO_TOTAL) result.reportedLength = indicator;
        // Binary data has no terminator, so a truncated piece fills the whole buffer. With pieces
        // of 65536 and 100000 bytes, the first indicator is 100000 and delivers 65536, and the
        // second is 34464 and delivers the rest with SQL_SUCCESS.
        const size_t piece =
            (indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > buffer.size())
                ? buffer.size()
                : static_cast<size_t>(indicator);
        if (piece > 0) sink(std::span<const char>(buffer.data(), piece));
        result.delivered += static_cast<std::int64_t>(piece);
        if (rc == SQL_SUCCESS) return result;
    }
}

void Statement::prepare(const std::string& sql) {
    // Preparing does not call beforeStatement. executePrepared does that at execution.
    check(connection_->prepare(stmt_, sql), "SQLPrepare");
}

void Statement::executePrepared() {
    connection_->beforeStatement();
    const auto call = interruptible();
    const SQLRETURN rc = SQLExecute(stmt_);
    if (rc == SQL_NO_DATA) return;
    check(rc, "SQLExecute");
}

void Statement::finishResults() {
    // Reading the rest of the answer, rather than closing the cursor on it,
    // spares a cancel request to the server. An error anywhere in it (a
    // trigger's, one after rows the statement already sent) fails the
    // statement; it is raised once the answer has been read to its end. A
    // driver that keeps failing (a connection gone) is not asked forever.
    std::optional<OdbcError> failure;
    // Successful results are skipped and are not counted. Only SQL_ERROR counts toward the limit
    // of 100, and any other code ends the loop.
    for (int errors = 0; errors < 100;) {
        SQLRETURN rc;
        {
            const auto call = interruptible();
            rc = SQLMoreResults(stmt_);
        }
        if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) continue;
        if (rc != SQL_ERROR) break;  // SQL_NO_DATA: the end of the answer
        if (!failure)
            failure = OdbcError::fromHandle(SQL_HANDLE_STMT, stmt_, "SQLMoreResults", rc,
                                            connection_->wide());
        ++errors;
    }
    // The cursor is closed before anything is thrown, so the statement can be reused either way. A
    // stop is reported ahead of the failure it caused.
    SQLFreeStmt(stmt_, SQL_CLOSE);
    if (failure && stop_) stop_->throwIfStopped();
    if (failure) throw *failure;
}

std::int64_t Statement::rowCount() const {
    // Drivers give -1 when the number of affected rows is not known.
    SQLLEN count = -1;
    check(SQLRowCount(stmt_, &count), "SQLRowCount");
    return count;
}

bool Statement::nextResultWithColumns() {
    // Results without columns, such as row counts from earlier statements in a batch, are skipped.
    // The method returns false when no result with columns remains.
    while (columnCount() == 0)
        if (!moreResults()) return false;
    return true;
}

bool Statement::moreResults() {
    SQLRETURN rc;
    {
        const auto call = interruptible();
        rc = SQLMoreResults(stmt_);
    }
    if (rc == SQL_NO_DATA) return false;
    if (rc == SQL_ERROR) {
        // What failed is told; the rest of the answer is not wanted.
        const OdbcError failure = OdbcError::fromHandle(SQL_HANDLE_STMT, stmt_, "SQLMoreResults",
                                                        rc, connection_->wide());
        SQLFreeStmt(stmt_, SQL_CLOSE);
        if (stop_) stop_->throwIfStopped();
        throw failure;
    }
    // Success with information and any other code besides the two handled above go through check.
    check(rc, "SQLMoreResults");
    return true;
}

void Statement::executeWithStreamedParameter(
    const std::string& sql, std::int64_t length, SQLSMALLINT parameterType,
    const std::function<std::span<const char>()>& nextPiece,
    const std::function<void(std::int64_t sent)>& afterPiece) {
    prepare(sql);
    // The statement is prepared on every call. executePreparedWithStreamedParameter reuses an
    // earlier preparation.
    executePreparedWithStreamedParameter(length, parameterType, nextPiece, afterPiece);
}

void Statement::executePreparedWithStreamedParameter(
    std::int64_t length, SQLSMALLINT parameterType,
    const std::function<std::span<const char>()>& nextPiece,
    const std::function<void(std::int64_t sent)>& afterPiece) {
    sendWithStreamedParameter(nullptr, length, parameterType, nextPiece, afterPiece);
}

void Statement::executeDirectWithStreamedParameter(
    const std::string& sql, std::int64_t length, SQLSMALLINT parameterType,
    const std::function<std::span<const char>()>& nextPiece,
    const std::function<void(std::int64_t sent)>& afterPiece) {
    sendWithStreamedParameter(&sql, length, parameterType, nextPiece, afterPiece);
}

void Statement::sendWithStreamedParameter(
    const std::string* directSql, std::int64_t length, SQLSMALLINT parameterType,
    const std::function<std::span<const char>()>& nextPiece,
    const std::function<void(std::int64_t sent)>& afterPiece) {
    // The full length is announced at binding, and the value itself is supplied later with
    // SQLPutData.
    SQLLEN lengthAtExecution = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(length));
    // The data pointer is only a token that SQLParamData hands back. The column size is at least
    // 1, so an empty value still binds.
    check(SQLBindParameter(stmt_, /*number=*/1, SQL_PARAM_INPUT, SQL_C_BINARY, parameterType,
                           /*columnSize=*/static_cast<SQLULEN>(length > 0 ? length : 1),
                           /*decimalDigits=*/0, /*token=*/reinterpret_cast<SQLPOINTER>(1),
                           /*bufferLength=*/0, &lengthAtExecution),
          "SQLBindParameter");

    connection_->beforeStatement();
    SQLRETURN rc = directSql ? connection_->execDirect(stmt_, *directSql) : SQLExecute(stmt_);
    // When the statement needs no data, the result is checked directly and nothing is streamed.
    if (rc != SQL_NEED_DATA) {
        if (rc != SQL_NO_DATA) check(rc, "SQLExecute");
        return;
    }
    SQLPOINTER token = nullptr;
    // FreeTDS sends the value when the last SQLParamData is called: that is
    // the call a stop must be able to cancel.
    const auto paramData = [&] {
        const auto call = interruptible();
        return SQLParamData(stmt_, &token);
    };
    rc = paramData();
    while (rc == SQL_NEED_DATA) {
        std::int64_t sent = 0;
        try {
            // Each round must send exactly `length` bytes. afterPiece gets the running total, so
            // pieces of 4, 4 and 2 for a length of 10 report 4, 8 and 10.
            while (sent < length) {
                std::span<const char> piece = nextPiece();
                if (piece.empty()) break;
                check(SQLPutData(stmt_, const_cast<char*>(piece.data()),
                                 static_cast<SQLLEN>(piece.size())),
                      "SQLPutData");
                sent += static_cast<std::int64_t>(piece.size());
                if (afterPiece) afterPiece(sent);
            }
            // An empty value still needs one SQLPutData call, with zero bytes.
            if (length == 0) check(SQLPutData(stmt_, const_cast<char*>(""), 0), "SQLPutData");
        } catch (...) {
            // Abandon the half-sent statement: nothing of it is stored.
            SQLCancel(stmt_);
            throw;
        }
        // A source that ran dry early, or that overran `length`, cancels the statement instead of
        // letting it store a short value.
        if (sent != length) {
            SQLCancel(stmt_);
            throw OdbcError("The data ended after " + std::to_string(sent) + " of " +
                                std::to_string(length) + " bytes.",
                            "", 0);
        }
        rc = paramData();
    }
    // SQL_NO_DATA after the last SQLParamData is a normal end.
    if (rc != SQL_NO_DATA) check(rc, "SQLParamData");
}

void Statement::executeWithBinaryParameters(const std::string& sql,
                                            const std::vector<std::span<const char>>& values,
                                            SQLSMALLINT parameterType) {
    // What an earlier run bound is forgotten: its buffers are gone.
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    // The drivers read the length indicators through pointers at execution, so `lengths` is sized
    // once and is not resized after binding. The caller's value buffers must likewise stay valid
    // until execution returns.
    std::vector<SQLLEN> lengths(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        lengths[i] = static_cast<SQLLEN>(values[i].size());
        // Each value binds to the parameter numbered i + 1, with its own size as the buffer
        // length. The column size is at least 1, so empty values still bind.
        check(SQLBindParameter(stmt_, /*number=*/static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                               SQL_C_BINARY, parameterType,
                               /*columnSize=*/std::max<SQLULEN>(values[i].size(), 1),
                               /*decimalDigits=*/0,
                               /*value=*/const_cast<char*>(values[i].data()),
                               /*bufferLength=*/lengths[i], &lengths[i]),
              "SQLBindParameter");
    }
    connection_->beforeStatement();
    SQLRETURN rc;
    {
        const auto call = interruptible();
        rc = connection_->execDirect(stmt_, sql);
    }
    // SQL_NO_DATA, a statement that touched no rows, is not an error here.
    if (rc != SQL_NO_DATA) check(rc, "SQLExecDirect");
}

// The cursor is closed without any check of the result, and bound parameters stay bound.
void Statement::closeCursor() { SQLFreeStmt(stmt_, SQL_CLOSE); }

}  // namespace odbc
