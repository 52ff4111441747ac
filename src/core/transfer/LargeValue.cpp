/*
 * Moves varbinary(max) values larger than a threshold between SQL Server and files in chunks, each
 * addressed by the row's key, so the driver never holds a whole value in memory. findTableKey
 * reads the catalogue to choose the primary key, or else the identity column, and TableKey::where
 * turns key values read as text into a WHERE condition. On the export side, make() builds a
 * reader, the rows query selects leadingColumns() and valueColumn(), isLarge() is called on each
 * row, and read() is called only after it returns true. read() streams the value over a separate
 * connection and retries readOnce() when the length or SHA-256 shows the value changed. On the
 * import side, takes() looks up the key once, and store() inserts or updates the row with 0x,
 * appends the file with .WRITE, and confirms the result by length and hash.
 */
#include "core/transfer/LargeValue.h"

#include <sqlext.h>

#include <algorithm>
#include <stdexcept>

#include "core/odbc/Connection.h"
#include "core/odbc/OdbcError.h"
#include "core/platform/FileError.h"
#include "core/platform/FileSystem.h"
#include "core/platform/Progress.h"
#include "core/platform/StopToken.h"
#include "core/transfer/Faults.h"
#include "core/transfer/ImportBlobFile.h"
#include "core/transfer/Manifest.h"

namespace transfer {

namespace {

// The pieces a chunk goes in to and from the driver.
constexpr std::size_t kLargePiece = 64 * 1024;

// "sys.types (Transact-SQL)": the system_type_id of the types a key may
// have here, their names, the bytes of a character where the type has a
// length (max_length is in bytes), and whether their values are numbers.
struct KeyType {
    int id;
    const char* name;
    int bytesPerCharacter;  // 0: no length
    bool number;
};
constexpr KeyType kKeyTypes[] = {
    {56, "int", 0, true},     {127, "bigint", 0, true},           {52, "smallint", 0, true},
    {48, "tinyint", 0, true}, {36, "uniqueidentifier", 0, false}, {231, "nvarchar", 2, false},
    {239, "nchar", 2, false}, {167, "varchar", 1, false},         {175, "char", 1, false},
};

// Finds typeId in kKeyTypes. A character type's declared length is max_length divided by its bytes
// per character, so an nvarchar column with max_length 80 is declared as "nvarchar(40)". A type
// missing from the table gives nullopt, and so does a column of that table that cannot be used as
// a key.
std::optional<TableKey::Column> keyColumn(const QString& name, int typeId, int maxLength,
                                          const catalogue::Dialect& dialect) {
    for (const KeyType& type : kKeyTypes) {
        if (type.id != typeId) continue;
        QString declaration = QString::fromLatin1(type.name);
        if (type.bytesPerCharacter > 0) {
            if (maxLength <= 0) return std::nullopt;  // (max): never a key
            declaration += QLatin1Char('(') + QString::number(maxLength / type.bytesPerCharacter) +
                           QLatin1Char(')');
        }
        return TableKey::Column{dialect.identifier(name), declaration, type.number};
    }
    return std::nullopt;
}

// Accepts an optional leading '-' followed by at least one digit and nothing else. "", "-", "+5"
// and "1.0" are all false. This check is what allows a number key to be written into SQL without
// quotes.
bool isInteger(const std::string& text) {
    const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    return text.size() > digits && std::all_of(text.begin() + static_cast<long>(digits), text.end(),
                                               [](char c) { return c >= '0' && c <= '9'; });
}

// A null token means the work cannot be stopped.
void checkStop(const platform::StopToken* stop) {
    if (stop) stop->throwIfStopped();
}

// Wraps the message as an OdbcError, so these failures go through the same catch paths as the
// driver's own errors.
odbc::OdbcError failure(const QString& text) { return odbc::OdbcError(text.toStdString(), "", 0); }

// A number the server gave as text; 0 for NULL or anything else (a server's
// answer is not trusted to be one).
std::int64_t numberIn(const std::optional<std::string>& text) {
    // QByteArray::toLongLong gives 0 when the text is not a whole number, so "12abc" also becomes
    // 0.
    return text ? QByteArray::fromStdString(*text).toLongLong() : 0;
}

// The value of the row `where` finds as the server holds it now: the rows
// found, its length and, `withHash`, its SHA-256 in lower-case hexadecimal
// ("HASHBYTES (Transact-SQL)": any length of input since SQL Server 2016;
// the driver shows the bytes in hexadecimal).
struct HeldValue {
    int rows = 0;
    std::optional<std::string> length;
    std::optional<QByteArray> sha256;
};
// Counts every row the condition matches, so callers can tell a deleted row (0) from a duplicated
// key (more than 1). The length and hash are kept from the last row fetched. The cursor is closed
// so the statement can be used again.
HeldValue heldValue(odbc::Statement& statement, const QString& qualified, const QString& column,
                    const QString& where, bool withHash) {
    statement.execute(
        (QStringLiteral("SELECT DATALENGTH(") + column + QLatin1Char(')') +
         (withHash ? QStringLiteral(", HASHBYTES('SHA2_256', ") + column + QLatin1Char(')')
                   : QString()) +
         QStringLiteral(" FROM ") + qualified + where)
            .toStdString());
    HeldValue held;
    while (statement.fetch()) {
        ++held.rows;
        held.length = statement.text(0);
        if (withHash)
            if (const auto hash = statement.text(1))
                held.sha256 = QByteArray::fromStdString(*hash).toLower();
    }
    statement.closeCursor();
    return held;
}

}  // namespace

// Each key column is compared with its value. A number column takes its text as it stands, but
// only after isInteger accepts it; other columns go through the dialect's literal quoting. If
// there are fewer values than columns, the result is nullopt, just as for a NULL value.
std::optional<QString> TableKey::where(
    const catalogue::Dialect& dialect,
    const std::vector<std::optional<std::string>>& values) const {
    // This prefix is exactly seven characters. read() and readOnce() remove it with mid(7) to get
    // the bare condition.
    QString text = QStringLiteral(" WHERE ");
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i >= values.size() || !values[i]) return std::nullopt;
        if (columns[i].number && !isInteger(*values[i])) return std::nullopt;
        if (i > 0) text += QStringLiteral(" AND ");
        text += columns[i].name + QStringLiteral(" = ") +
                (columns[i].number ? QString::fromStdString(*values[i])
                                   : dialect.literal(QString::fromUtf8(*values[i])));
    }
    return text;
}

std::optional<TableKey> findTableKey(odbc::Connection& connection, const catalogue::TableRef& table,
                                     const QString& field) {
    const catalogue::Dialect dialect = catalogue::Dialect::of(connection);
    // "OBJECT_ID (Transact-SQL)": the table as the statements name it.
    const QString object =
        QStringLiteral("OBJECT_ID(") + dialect.literal(dialect.table(table)) + QLatin1Char(')');
    // One row of sys.columns. Its numbers arrive as text and pass through numberIn, so an answer
    // that is not a number becomes 0.
    struct Described {
        QString name;
        int typeId;
        int maxLength;
        bool identity;
    };
    std::vector<Described> columns;
    std::vector<QString> primary;
    try {
        // "sys.columns (Transact-SQL)"
        odbc::Statement described(connection);
        described.execute((QStringLiteral("SELECT name, system_type_id, max_length, is_identity "
                                          "FROM sys.columns WHERE object_id = ") +
                           object + QStringLiteral(" ORDER BY column_id"))
                              .toStdString());
        while (described.fetch())
            columns.push_back({QString::fromUtf8(described.text(0).value_or("")),
                               static_cast<int>(numberIn(described.text(1))),
                               static_cast<int>(numberIn(described.text(2))),
                               described.text(3).value_or("0") == "1"});
        described.closeCursor();
        // "sys.index_columns (Transact-SQL)", "sys.indexes (Transact-SQL)"
        odbc::Statement keys(connection);
        keys.execute((QStringLiteral("SELECT COL_NAME(object_id, column_id) FROM sys.index_columns "
                                     "WHERE object_id = ") +
                      object +
                      QStringLiteral(" AND index_id IN (SELECT index_id FROM sys.indexes WHERE "
                                     "object_id = ") +
                      object + QStringLiteral(" AND is_primary_key = 1) ORDER BY key_ordinal"))
                         .toStdString());
        while (keys.fetch()) primary.push_back(QString::fromUtf8(keys.text(0).value_or("")));
        keys.closeCursor();
    } catch (const odbc::OdbcError&) {
        return std::nullopt;  // a catalogue the login may not read: no key
    }
    // Matches names case-insensitively and returns the first match. The pointer stays valid
    // because `columns` is not changed after this point.
    const auto find = [&](const QString& name) -> const Described* {
        for (const Described& column : columns)
            if (column.name.compare(name, Qt::CaseInsensitive) == 0) return &column;
        return nullptr;
    };
    const Described* value = find(field);
    // Only a field with system_type_id 165 and max_length -1 is read or written in chunks.
    if (!value || value->typeId != 165 || value->maxLength != -1) return std::nullopt;

    TableKey key;
    // Every primary key column must be usable. A single unusable column drops the whole key,
    // because part of a key might not find exactly one row, and the search then falls back to the
    // identity column.
    for (const QString& name : primary) {
        const Described* column = find(name);
        const auto usable =
            column ? keyColumn(column->name, column->typeId, column->maxLength, dialect)
                   : std::nullopt;
        if (!usable) {
            key.columns.clear();
            break;
        }
        key.columns.push_back(*usable);
    }
    // Only the first identity column is considered. If its type is unusable, the loop still stops,
    // the key stays empty, and the function returns nullopt.
    if (key.columns.empty())
        for (const Described& column : columns)
            if (column.identity) {
                if (const auto usable =
                        keyColumn(column.name, column.typeId, column.maxLength, dialect))
                    key.columns.push_back(*usable);
                break;
            }
    // The flag is set only for a one-column key that is the identity column, compared by quoted
    // name. A one-column primary key on the identity column counts as well. store() uses the flag
    // to return the new row's identity value.
    for (const Described& column : columns)
        if (column.identity && key.columns.size() == 1 &&
            key.columns.front().name == dialect.identifier(column.name))
            key.identity = true;
    if (key.columns.empty()) return std::nullopt;
    return key;
}

// ------------------------------------------------------------------ reading

std::unique_ptr<LargeValueReader> LargeValueReader::make(
    odbc::Connection& connection, const catalogue::TableRef& table, const QString& field,
    const LargeValueOptions& options, std::function<void(const QString&)> notice) {
    // A threshold of 0 or less, or a server other than SQL Server, gives nullptr. readValue then
    // reads every value as the rows query delivers it.
    if (options.threshold <= 0 || !connection.isSqlServer()) return nullptr;
    std::optional<TableKey> key = findTableKey(connection, table, field);
    if (!key) return nullptr;
    // Created with new because the constructor is private.
    return std::unique_ptr<LargeValueReader>(new LargeValueReader(
        connection, table, field, std::move(*key), options, std::move(notice)));
}

// dialect_ is declared before qualified_ and column_ in the class, so it is already built when
// they use it.
LargeValueReader::LargeValueReader(odbc::Connection& connection, const catalogue::TableRef& table,
                                   const QString& field, TableKey key,
                                   const LargeValueOptions& options,
                                   std::function<void(const QString&)> notice)
    : connection_(connection),
      dialect_(catalogue::Dialect::of(connection)),
      qualified_(dialect_.table(table)),
      column_(dialect_.identifier(field)),
      key_(std::move(key)),
      options_(options),
      notice_(std::move(notice)) {}

LargeValueReader::~LargeValueReader() = default;

// For key [id] and field [data], this gives "[id], DATALENGTH([data]), ", which is leadingCount()
// = 2 columns. isLarge() reads the columns in this same order.
QString LargeValueReader::leadingColumns() const {
    QString text;
    for (const TableKey::Column& column : key_.columns) text += column.name + QStringLiteral(", ");
    return text + QStringLiteral("DATALENGTH(") + column_ + QStringLiteral("), ");
}

// With the default threshold of 67108864, this gives "IIF(DATALENGTH([data]) > 67108864, NULL,
// [data])". A value of exactly the threshold still arrives whole, which matches the <= test in
// isLarge().
QString LargeValueReader::valueColumn() const {
    // "IIF (Transact-SQL)"
    return QStringLiteral("IIF(DATALENGTH(") + column_ + QStringLiteral(") > ") +
           QString::number(options_.threshold) + QStringLiteral(", NULL, ") + column_ +
           QLatin1Char(')');
}

// The key values come first, then the length at first + key size. A NULL length (a NULL value)
// reads as 0, so it is not large. where_ is reset on every row so that a condition left from an
// earlier row is never used.
bool LargeValueReader::isLarge(odbc::Statement& rows, int first) {
    std::vector<std::optional<std::string>> values;
    for (std::size_t i = 0; i < key_.columns.size(); ++i)
        values.push_back(rows.text(first + static_cast<int>(i)));
    length_ = numberIn(rows.text(first + static_cast<int>(key_.columns.size())));
    where_.reset();
    if (length_ <= options_.threshold) return false;
    where_ = key_.where(dialect_, values);
    // The rows query left the value out: without its key it cannot be read.
    if (!where_)
        throw failure(QStringLiteral("A value of %1 bytes has no key to read it by.").arg(length_));
    return true;
}

// The side connection is opened on the first large value and kept for later ones. Each reading
// after the first calls sink.restart() so the partial bytes are dropped. After kReadings failed
// readings (3: readings 1, 2 and 3), LargeValueChanged is thrown. That exception leaves the side
// connection open; an OdbcError closes it.
odbc::Statement::BinaryRead LargeValueReader::read(const ValueSink& sink, std::size_t pieceSize) {
    odbc::Statement::BinaryRead result;
    try {
        if (!side_) {
            side_ = std::make_unique<odbc::Connection>(connection_.resolvedConnectionString(),
                                                       connection_.options());
            side_->ensureUnlimitedTextSize();
        }
        odbc::Statement chunk(*side_);
        // Each chunk is a statement of its own: another session may replace
        // the value between two of them. A file never mixes two values.
        for (int reading = 1;; ++reading) {
            if (reading > 1) sink.restart();
            if (readOnce(chunk, sink, pieceSize, result)) return result;
            if (reading == kReadings)
                throw LargeValueChanged(kValueChanged.arg(where_->mid(7)).toStdString());
        }
    } catch (const odbc::OdbcError&) {
        side_.reset();  // a lost connection is not used again
        throw;
    }
}

// The first chunk fixes the length (and, while hashes_ holds, the server's hash) that every later
// chunk and the final check must match. Any difference returns false, so read() starts over.
bool LargeValueReader::readOnce(odbc::Statement& chunk, const ValueSink& sink,
                                std::size_t pieceSize, odbc::Statement::BinaryRead& result) {
    result.delivered = 0;
    result.reportedLength = length_;
    const QString row = where_->mid(7);  // the condition without " WHERE "
    // The value as the first chunk finds it: its length and SHA-256.
    std::int64_t length = -1;
    std::optional<QByteArray> before;
    Sha256 hash;
    do {
        const bool first = length < 0;
        // "SUBSTRING (Transact-SQL)": 1-based; a chunk past the end is cut.
        const auto execute = [&](bool withHash) {
            chunk.execute(
                (QStringLiteral("SELECT DATALENGTH(") + column_ +
                 (withHash ? QStringLiteral("), HASHBYTES('SHA2_256', ") + column_ : QString()) +
                 QStringLiteral("), SUBSTRING(") + column_ + QStringLiteral(", ") +
                 QString::number(result.delivered + 1) + QStringLiteral(", ") +
                 QString::number(first ? options_.chunk
                                       : std::min(options_.chunk, length - result.delivered)) +
                 QStringLiteral(") FROM ") + qualified_ + *where_)
                    .toStdString());
        };
        // The server's hash is asked for only with the first chunk, and only until the server has
        // refused it once.
        bool withHash = first && hashes_;
        try {
            execute(withHash);
        } catch (const odbc::OdbcError& error) {
            // SQL Server before 2016 hashes at most 8000 bytes.
            if (!withHash || faultOf(error).kind != FaultKind::Other) throw;
            withHash = false;
            execute(false);
            hashes_ = false;
            if (notice_) notice_(kLengthOnly);
        }
        // result.delivered then falls short of reportedLength.
        if (!chunk.fetch()) {  // the row is gone: the value ends short
            chunk.closeCursor();
            return true;
        }
        const std::optional<std::string> now = chunk.text(0);
        if (first && now) {
            length = numberIn(now);
            result.reportedLength = length;
            if (withHash)
                if (const auto held = chunk.text(1))
                    before = QByteArray::fromStdString(*held).toLower();
        }
        // A value that has become NULL, or whose length differs from the first chunk's, is taken
        // as changed. This also catches a NULL value in the first chunk, because length then stays
        // -1.
        if (!now || numberIn(now) != length) {
            chunk.closeCursor();
            return false;
        }
        const std::int64_t expected = std::min(options_.chunk, length - result.delivered);
        // The bytes are in column 2 when the hash column precedes them. They are hashed locally
        // only when the server's hash is there to compare against.
        const auto piece = chunk.readBinary(
            withHash ? 2 : 1,
            [&](std::span<const char> bytes) {
                if (before) hash.add(bytes);
                sink.piece(bytes);
            },
            pieceSize);
        // A key that matches two rows is an error, not a change, so it is not retried.
        if (chunk.fetch()) throw failure(QStringLiteral("Several rows have %1.").arg(row));
        chunk.closeCursor();
        result.delivered += piece.delivered;
        // A chunk shorter than requested means the value shrank meanwhile.
        if (piece.delivered != expected) return false;
        if (sink.chunkDone) sink.chunkDone();
    } while (result.delivered < length);
    // After the last chunk the value must still be the one the first began.
    const HeldValue after = heldValue(chunk, qualified_, column_, *where_, before.has_value());
    if (after.rows > 1) throw failure(QStringLiteral("Several rows have %1.").arg(row));
    // A row deleted since: the bytes read are whole if they are the value
    // the first chunk found.
    if (after.rows == 0) return !before || hash.hex() == *before;
    // Without a hash, matching the length is the only test.
    if (!after.length || numberIn(after.length) != length) return false;
    // The server's hash must be unchanged and must also equal the hash of the bytes actually read.
    return !before || (after.sha256 == before && hash.hex() == *before);
}

// With no reader, or a value at or below the threshold, the value column of the rows query holds
// the whole value. A large value's value column is NULL in that query.
odbc::Statement::BinaryRead readValue(LargeValueReader* large, odbc::Statement& rows,
                                      int firstLeading, int valueColumn, const ValueSink& sink,
                                      std::size_t pieceSize) {
    if (large && large->isLarge(rows, firstLeading)) return large->read(sink, pieceSize);
    return rows.readBinary(valueColumn, sink.piece, pieceSize);
}

// ------------------------------------------------------------------ writing

LargeValueWriter::LargeValueWriter(odbc::Connection& connection, const catalogue::TableRef& table,
                                   const QString& field, const LargeValueOptions& options)
    : connection_(connection), table_(table), field_(field), options_(options) {}

// The outer optional records that the lookup has run, and the inner one records what it found. A
// table without a key, or a server other than SQL Server, is therefore never queried twice.
bool LargeValueWriter::takes(std::int64_t length) {
    if (options_.threshold <= 0 || length <= options_.threshold) return false;
    if (!key_)
        key_ = connection_.isSqlServer() ? findTableKey(connection_, table_, field_)
                                         : std::optional<TableKey>();
    return key_->has_value();
}

// Must follow takes() returning true for this length, because the key is dereferenced without a
// check.
LargeValueWriter::Stored LargeValueWriter::store(const QString& change, const QString& tail,
                                                 const platform::ReadOnlyFile& file,
                                                 std::int64_t length, platform::Progress& progress,
                                                 const platform::StopToken* stop) {
    const TableKey& key = **key_;
    const catalogue::Dialect dialect = catalogue::Dialect::of(connection_);
    const QString qualified = dialect.table(table_);
    const QString column = dialect.identifier(field_);
    Stored stored;

    // The row with 0x, and its key ("OUTPUT clause (Transact-SQL)": INTO a
    // table variable, as a table with a trigger needs).
    QString declare = QStringLiteral("DECLARE @stored TABLE (");
    QString output = QStringLiteral(" OUTPUT ");
    QString selected;
    // For key [id] int, the statement becomes "DECLARE @stored TABLE (k0 int); <change> OUTPUT
    // inserted.[id] INTO @stored <tail>; SELECT k0 FROM @stored;".
    for (std::size_t i = 0; i < key.columns.size(); ++i) {
        const QString name = QStringLiteral("k") + QString::number(i);
        const QString comma = i > 0 ? QStringLiteral(", ") : QString();
        declare += comma + name + QLatin1Char(' ') + key.columns[i].declaration;
        output += comma + QStringLiteral("inserted.") + key.columns[i].name;
        selected += comma + name;
    }
    odbc::Statement statement(connection_);
    statement.execute((declare + QStringLiteral("); ") + change + output +
                       QStringLiteral(" INTO @stored ") + tail + QStringLiteral("; SELECT ") +
                       selected + QStringLiteral(" FROM @stored;"))
                          .toStdString());
    std::vector<std::optional<std::string>> keyValues;
    // The batch yields several results, and only the SELECT has columns. Every output row is
    // counted, and the key values kept are the last row's.
    if (statement.nextResultWithColumns())
        while (statement.fetch()) {
            ++stored.rows;
            keyValues.clear();
            for (std::size_t i = 0; i < key.columns.size(); ++i)
                keyValues.push_back(statement.text(static_cast<int>(i)));
        }
    statement.finishResults();
    // When no row or several rows changed, nothing is appended, and the caller sees this in rows.
    if (stored.rows != 1) return stored;
    if (key.identity) stored.key = keyValues.front();
    const std::optional<QString> where = key.where(dialect, keyValues);
    if (!where) throw failure(QStringLiteral("The new row's key cannot be read back."));

    // The chunks, each appended to the row by key.
    const auto changed = [&] { return platform::FileError(kFileChanged + file.path()); };
    // .WRITE with a NULL offset appends the parameter to the value's end. @@ROWCOUNT then reports
    // how many rows that UPDATE touched.
    const std::string append =
        (QStringLiteral("UPDATE ") + qualified + QStringLiteral(" SET ") + column +
         QStringLiteral(".WRITE(?, NULL, NULL)") + *where + QStringLiteral("; SELECT @@ROWCOUNT;"))
            .toStdString();
    Sha256 hash;
    // Reused across files. Only one piece of kLargePiece bytes is held here at a time.
    buffer_.resize(kLargePiece);
    // The bar counts blocks of kImportBlockSize, as for any other file.
    progress.setMaximum(static_cast<double>(std::max<std::int64_t>(length / kImportBlockSize, 1)));
    progress.setMinimum(0);
    progress.setValue(0);
    std::int64_t sent = 0;
    while (sent < length) {
        checkStop(stop);
        // With length 20000000 and chunk 8232960, the chunks are 8232960, 8232960 and 3534080
        // bytes.
        const std::int64_t size = std::min(options_.chunk, length - sent);
        std::int64_t inChunk = 0;
        // The chunk's parameter is streamed in pieces of at most 64 KiB, each read from the file
        // and hashed in order. The progress callback receives the bytes sent so far within this
        // chunk.
        statement.executeDirectWithStreamedParameter(
            append, size, SQL_LONGVARBINARY,
            [&]() -> std::span<const char> {
                checkStop(stop);
                const auto wanted =
                    static_cast<std::size_t>(std::min<std::int64_t>(kLargePiece, size - inChunk));
                // A short read means the file has shrunk since its length was taken.
                if (file.read(buffer_.data(), wanted) != wanted) throw changed();
                inChunk += static_cast<std::int64_t>(wanted);
                const std::span<const char> piece(buffer_.data(), wanted);
                hash.add(piece);
                return piece;
            },
            [&](std::int64_t inThisChunk) {
                progress.setValue(static_cast<double>((sent + inThisChunk) / kImportBlockSize));
                progress.yield();
            });
        std::optional<std::string> rows;
        if (statement.nextResultWithColumns() && statement.fetch()) rows = statement.text(0);
        statement.finishResults();
        // A missing answer, or any count other than one, fails, and the message reports "no" for a
        // missing answer.
        if (rows != "1")
            throw failure(QStringLiteral("Appending a chunk of %1 to its row changed %2 rows.")
                              .arg(QString::fromStdString(file.path()),
                                   QString::fromStdString(rows.value_or("no"))));
        sent += size;
    }
    char extra = 0;
    if (file.read(&extra, 1) != 0) throw changed();  // it has grown meanwhile
    stored.sha256 = hash.hex();

    odbc::Statement check(connection_);
    const HeldValue held = heldValue(check, qualified, column, *where, true);
    // Length and hash are both checked against what was read from the file. The length is compared
    // as the server's text, so "20000000" must match std::to_string exactly.
    if (held.rows != 1 || held.length != std::to_string(length) || held.sha256 != stored.sha256)
        throw failure(QString::fromLatin1(kLargeValueNotConfirmed)
                          .arg(held.rows == 1 ? QString::fromStdString(held.length.value_or("no"))
                                              : QStringLiteral("no"),
                               QString::number(length), QString::fromStdString(file.path())));
    return stored;
}

}  // namespace transfer
