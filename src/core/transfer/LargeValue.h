#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/catalogue/Dialect.h"
#include "core/catalogue/TableRef.h"
#include "core/odbc/Statement.h"

namespace odbc {
class Connection;
}
namespace platform {
class Progress;
class ReadOnlyFile;
class StopToken;
}  // namespace platform

namespace transfer {

// Values larger than memory on SQL Server. FreeTDS holds a whole value in
// memory, both when it reads one and when it sends one, so a value above
// the threshold goes in chunks instead, addressed by the row's key: read
// with SUBSTRING(field, offset, n), written by storing 0x and appending each
// chunk with UPDATE ... SET field.WRITE(chunk, NULL, NULL). Only for a
// varbinary(max) field (.WRITE takes no image) of a table with a primary
// key or an identity column; other tables go as they always did, the value
// whole in the driver's memory.
struct LargeValueOptions {
    // Values of more bytes than this go in chunks; 0 never.
    std::int64_t threshold = 64 * 1024 * 1024;
    // The bytes of one chunk: a multiple of 8040, the bytes of a text page,
    // which is how .WRITE appends without rewriting what it keeps ("UPDATE
    // (Transact-SQL)", updating large value data types).
    std::int64_t chunk = 8040 * 1024;
};

// The columns that find one row of a table: its primary key, else its
// identity column; each column with how a value of it is written in SQL.
struct TableKey {
    struct Column {
        QString name;         // quoted
        QString declaration;  // its type, for a table variable: "int", "nvarchar(40)"
        bool number = false;  // a value goes as it is, not as a string
    };
    std::vector<Column> columns;
    bool identity = false;  // the one column is the identity column

    // "WHERE [k] = 5 AND [l] = N'x'" for the key's values as the driver gave
    // them (as text); nullopt when a value is NULL or not a number where
    // one belongs.
    std::optional<QString> where(const catalogue::Dialect& dialect,
                                 const std::vector<std::optional<std::string>>& values) const;
};

// The key of `table` as the catalogue of SQL Server knows it (sys.columns,
// sys.indexes, sys.index_columns), when `field` is varbinary(max) and the
// key's columns are of types a statement can name (integers, character
// strings, uniqueidentifier); else nullopt.
std::optional<TableKey> findTableKey(odbc::Connection& connection, const catalogue::TableRef& table,
                                     const QString& field);

// Where a value being read goes.
struct ValueSink {
    std::function<void(std::span<const char>)> piece;  // each piece, in order
    // Drops every piece given so far: the value is read again from its start.
    std::function<void()> restart;
    // After each chunk of a value read in chunks: a chance to yield.
    std::function<void()> chunkDone;
};

// How often a value read in chunks is read before a change under every
// reading makes its row fail.
inline constexpr int kReadings = 3;

// Thrown when a value changed under every reading: its row fails alone
// (kValueChanged).
class LargeValueChanged : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// %1 the row's key condition, "[id] = 5".
inline const QString kValueChanged =
    QStringLiteral("The value of the row where %1 changed while it was read.");
// Told once when the server refuses HASHBYTES of a large value (SQL Server
// before 2016 takes at most 8000 bytes).
inline const QString kLengthOnly = QStringLiteral(
    "The server does not hash values of more than 8000 bytes: a value read in chunks is checked "
    "by its length alone.");

// The export's side: the rows query reads the key and the value's length
// before the value, and a value above the threshold as NULL; such a value is
// then read by key in chunks on a connection of its own (the first one is
// busy with the rows).
class LargeValueReader {
public:
    // nullptr unless the connection is SQL Server's, the threshold is above
    // 0 and the table has a key (findTableKey).
    // `notice` hears kLengthOnly.
    static std::unique_ptr<LargeValueReader> make(odbc::Connection& connection,
                                                  const catalogue::TableRef& table,
                                                  const QString& field,
                                                  const LargeValueOptions& options,
                                                  std::function<void(const QString&)> notice = {});
    ~LargeValueReader();

    // What the rows query selects before the value: the key's columns and
    // the value's length, "[k], DATALENGTH([f]), ", and how many they are.
    QString leadingColumns() const;
    int leadingCount() const { return static_cast<int>(key_.columns.size()) + 1; }
    // The value as the rows query selects it: NULL above the threshold.
    QString valueColumn() const;

    // Reads the leading columns of the current row, from `first` on; true
    // when its value is above the threshold, and then read() streams it.
    bool isLarge(odbc::Statement& rows, int first);
    // The value of the row isLarge() found, to `sink` in pieces of at most
    // `pieceSize` bytes, one chunk in the driver's memory at a time; its
    // reportedLength is the value's length as the reading found it. A value
    // that changes while it is read (its SHA-256 on the server before the
    // first chunk and after the last, and of the bytes read, differ) is read
    // again from the start, up to kReadings times in all; then it throws
    // LargeValueChanged.
    odbc::Statement::BinaryRead read(const ValueSink& sink, std::size_t pieceSize);

private:
    LargeValueReader(odbc::Connection& connection, const catalogue::TableRef& table,
                     const QString& field, TableKey key, const LargeValueOptions& options,
                     std::function<void(const QString&)> notice);
    // One reading of the value; false when it changed meanwhile.
    bool readOnce(odbc::Statement& chunk, const ValueSink& sink, std::size_t pieceSize,
                  odbc::Statement::BinaryRead& result);

    odbc::Connection& connection_;
    std::unique_ptr<odbc::Connection> side_;
    catalogue::Dialect dialect_;
    QString qualified_;
    QString column_;
    TableKey key_;
    LargeValueOptions options_;
    std::optional<QString> where_;  // the row isLarge() found
    std::int64_t length_ = 0;
    std::function<void(const QString&)> notice_;
    bool hashes_ = true;  // until the server refuses HASHBYTES
};

// The value of the current row of `rows` at `valueColumn`: by key in chunks
// when `large` finds it large (its leading columns from `firstLeading` on),
// else as the rows query delivers it.
odbc::Statement::BinaryRead readValue(LargeValueReader* large, odbc::Statement& rows,
                                      int firstLeading, int valueColumn, const ValueSink& sink,
                                      std::size_t pieceSize);

// Told when the database holds other bytes than the file after the last
// chunk: %1 the stored length or "no", %2 the file's length, %3 the file.
inline constexpr const char* kLargeValueNotConfirmed =
    "The database holds %1 bytes with another SHA-256 than the %2 bytes of %3, so the file was "
    "not stored.";

// The import's side: a file above the threshold is stored as 0x by
// `change` (an INSERT or UPDATE of the run, with "0x" where the value goes),
// then appended chunk by chunk by key, then confirmed by DATALENGTH and
// HASHBYTES('SHA2_256', ...) against the SHA-256 of what was read — all in
// the file's one transaction, which the caller commits.
class LargeValueWriter {
public:
    LargeValueWriter(odbc::Connection& connection, const catalogue::TableRef& table,
                     const QString& field, const LargeValueOptions& options);

    // True when a file of `length` bytes goes in chunks (the table's key is
    // looked up with the first such file).
    bool takes(std::int64_t length);

    struct Stored {
        int rows = 0;       // the rows `change` changed: only 1 is stored
        QByteArray sha256;  // of the bytes read, in hexadecimal
        // The row's identity value as the database gave it, when that is
        // the key (see ImportRun::lastStoredKey).
        std::optional<std::string> key;
    };
    // `change` is "INSERT INTO t (f, ...)" or "UPDATE t SET f = 0x, ...",
    // `tail` its "VALUES (0x, ...)" or "WHERE ...". Throws OdbcError when the
    // database refuses or does not hold the file's bytes at the end,
    // platform::FileError when the file changes length while it is read.
    Stored store(const QString& change, const QString& tail, const platform::ReadOnlyFile& file,
                 std::int64_t length, platform::Progress& progress,
                 const platform::StopToken* stop);

private:
    odbc::Connection& connection_;
    catalogue::TableRef table_;
    QString field_;
    LargeValueOptions options_;
    std::optional<std::optional<TableKey>> key_;  // looked up once
    std::vector<char> buffer_;
};

}  // namespace transfer
