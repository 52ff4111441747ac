#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/odbc/Connection.h"
#include "core/platform/StopToken.h"

namespace odbc {

struct ColumnDescription {
    std::string name;
    SQLSMALLINT sqlType = 0;
    SQLULEN size = 0;
    int adoType = 0;  // see AdoType.h
};

// Result columns of SQLTables, by ordinal (0-based, like every ordinal here).
namespace tables_column {
inline constexpr int Schema = 1;  // TABLE_SCHEM
inline constexpr int Name = 2;    // TABLE_NAME
inline constexpr int Type = 3;    // TABLE_TYPE
}  // namespace tables_column

// One ODBC statement on an open connection, which it keeps open for as long
// as it lives. Column ordinals are 0-based, as
// ADO field ordinals are.
class Statement {
public:
    explicit Statement(Connection& connection);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void execute(const std::string& sql);

    // Every table, view and system table of the connection's database
    // (SQLTables with no restriction), or those whose name matches
    // `namePattern` (a catalogue search pattern: "_" and "%" match any
    // character and any run of them).
    void tables(const std::string* namePattern = nullptr);

    int columnCount() const;
    ColumnDescription describe(int ordinal) const;

    // Moves to the next row; false when there is none.
    bool fetch();

    // The value of a column of the current row as text; nullopt for NULL.
    std::optional<std::string> text(int ordinal);

    // What readBinary() delivered.
    struct BinaryRead {
        bool isNull = false;
        std::int64_t delivered = 0;        // bytes handed to the sink
        std::int64_t reportedLength = -1;  // the value's length as the driver first
                                           // reported it; -1 when it did not say
    };

    // Streams a binary value of the current row to `sink` in pieces of at
    // most `pieceSize` bytes, never holding more than one piece. A NULL value
    // calls nothing. An exception thrown by the sink passes through.
    BinaryRead readBinary(int ordinal, const std::function<void(std::span<const char>)>& sink,
                          std::size_t pieceSize = 64 * 1024);

    // Runs a statement with one binary parameter ("?") whose `length` bytes
    // are sent at execution time: `nextPiece` is called until it has
    // delivered `length` bytes in total, each piece goes to the driver with
    // its own SQLPutData, and `afterPiece` (when given) runs after each one
    // with the number of bytes sent so far. The parameter is bound as
    // `parameterType` (FreeTDS wants SQL_LONGVARBINARY). A source that gives
    // fewer bytes than `length`, or throws, cancels the statement: nothing of
    // it is stored.
    void executeWithStreamedParameter(
        const std::string& sql, std::int64_t length, SQLSMALLINT parameterType,
        const std::function<std::span<const char>()>& nextPiece,
        const std::function<void(std::int64_t sent)>& afterPiece = {});

    // The same in two halves, for a statement run once per file: prepare()
    // once, then execute as often as needed.
    void prepare(const std::string& sql);
    void executePreparedWithStreamedParameter(
        std::int64_t length, SQLSMALLINT parameterType,
        const std::function<std::span<const char>()>& nextPiece,
        const std::function<void(std::int64_t sent)>& afterPiece = {});
    // The same without preparing: over FreeTDS one request per run of the
    // statement (a prepared one is prepared anew whenever its parameter is
    // bound again).
    void executeDirectWithStreamedParameter(
        const std::string& sql, std::int64_t length, SQLSMALLINT parameterType,
        const std::function<std::span<const char>()>& nextPiece,
        const std::function<void(std::int64_t sent)>& afterPiece = {});
    // Runs `sql` directly with one binary parameter ("?") for each of
    // `values`, each bound whole from memory as `parameterType`: over
    // FreeTDS the statement and every value go in one request.
    void executeWithBinaryParameters(const std::string& sql,
                                     const std::vector<std::span<const char>>& values,
                                     SQLSMALLINT parameterType);
    // Reads what is left of the current answer and closes the cursor, so the
    // statement can run again. Throws OdbcError when any part of the answer
    // was an error, also one that came after rows.
    void finishResults();
    // Moves past the results without columns (the row counts of a batch's
    // statements, a trigger's own statements) to the next one with columns;
    // false when the answer ends first. Throws OdbcError for an error met on
    // the way (the rest of the answer is dropped).
    bool nextResultWithColumns();
    // Moves on to the next result of the answer, whatever it holds; false
    // when the answer ends. Throws OdbcError as nextResultWithColumns does.
    bool moreResults();
    // Runs the prepared statement (one without parameters).
    void executePrepared();
    // The rows the last INSERT, UPDATE or DELETE changed (SQLRowCount); -1
    // when the driver cannot tell.
    std::int64_t rowCount() const;

    void closeCursor();
    SQLHSTMT handle() const { return stmt_; }

private:
    void check(SQLRETURN rc, const char* call) const;
    void sendWithStreamedParameter(const std::string* directSql, std::int64_t length,
                                   SQLSMALLINT parameterType,
                                   const std::function<std::span<const char>()>& nextPiece,
                                   const std::function<void(std::int64_t sent)>& afterPiece);
    // Marks a driver call that a stop may cancel.
    platform::StopToken::InterruptibleCall interruptible() const;

    // Declared first, so freed last: the connection outlives the statement.
    std::shared_ptr<Connection::Handle> connection_;
    std::shared_ptr<platform::StopToken> stop_;
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
    std::vector<char> pieceBuffer_;  // reused from row to row
};

}  // namespace odbc
