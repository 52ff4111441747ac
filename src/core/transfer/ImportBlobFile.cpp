#include "core/transfer/ImportBlobFile.h"

#include <sqlext.h>

#include <QFile>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/odbc/AdoType.h"
#include "core/odbc/Connection.h"
#include "core/odbc/OdbcError.h"
#include "core/odbc/Statement.h"
#include "core/platform/FileError.h"
#include "core/platform/FileSystem.h"
#include "core/platform/StopToken.h"

namespace transfer {

namespace {

// A transaction that is rolled back unless it was committed.
class Transaction {
public:
    explicit Transaction(odbc::Connection& connection) : connection_(connection) {
        connection_.beginTransaction();
    }
    ~Transaction() {
        if (!done_) connection_.rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        connection_.commit();
        done_ = true;
    }

private:
    odbc::Connection& connection_;
    bool done_ = false;
};

}  // namespace

void checkFieldIsBinary(odbc::Connection& connection, const catalogue::TableRef& table,
                        const QString& field) {
    odbc::Statement statement(connection);
    statement.execute(
        (catalogue::selectFieldQuery(table, field, catalogue::quoteStyleOf(connection)) +
         QStringLiteral(" WHERE 1=0"))
            .toStdString());
    const int type = statement.describe(0).adoType;
    if (!odbc::isBlobType(type))
        throw std::runtime_error(std::string(kNotABlobField) + std::to_string(type));
}

bool importBlobFile(odbc::Connection& connection, const catalogue::TableRef& table,
                    const QString& field, const QString& path, platform::Progress& progress,
                    const platform::StopToken* stop, FieldCheck fieldCheck) {
    return importBlobFile(connection, table, field, QFile::encodeName(path), progress, stop,
                          fieldCheck);
}

bool importBlobFile(odbc::Connection& connection, const catalogue::TableRef& table,
                    const QString& field, const QByteArray& path, platform::Progress& progress,
                    const platform::StopToken* stop, FieldCheck fieldCheck) {
    const auto checkStop = [stop] {
        if (stop) stop->throwIfStopped();
    };
    if (fieldCheck == FieldCheck::Check) checkFieldIsBinary(connection, table, field);
    checkStop();

    const platform::ReadOnlyFile file(path);
    const std::int64_t length = file.regularFileLength(kNotARegularFile);
    if (length == 0) return false;
    if (length > kLargestFile) throw platform::FileError(kFileTooLarge + file.path());

    const std::int64_t leading = length % kImportBlockSize;
    const std::int64_t blocks = length / kImportBlockSize;
    std::vector<char> buffer(static_cast<std::size_t>(kImportBlockSize));
    bool barStarted = false;
    auto startBar = [&] {
        progress.setMaximum(1);
        if (blocks > 1) progress.setMaximum(static_cast<double>(blocks));
        progress.setMinimum(0);
        progress.setValue(0);
        barStarted = true;
    };
    auto changed = [&] { return platform::FileError(kFileChanged + file.path()); };

    // Every piece is read in full; a file that ends early has shrunk since
    // its length was taken, and the statement is cancelled.
    std::int64_t read = 0;
    auto nextPiece = [&]() -> std::span<const char> {
        const bool isLeading = read == 0 && leading > 0;
        if (!isLeading && !barStarted) startBar();
        checkStop();
        const auto wanted = static_cast<std::size_t>(isLeading ? leading : kImportBlockSize);
        if (file.read(buffer.data(), wanted) != wanted) throw changed();
        read += static_cast<std::int64_t>(wanted);
        return std::span<const char>(buffer.data(), wanted);
    };
    auto afterPiece = [&](std::int64_t sent) {
        if (sent == leading) {
            startBar();
        } else {
            progress.yield();
            progress.setValue(static_cast<double>((sent - leading) / kImportBlockSize));
            progress.yield();
        }
        // The last piece went out but the row is not stored yet: a file that
        // has grown meanwhile is refused too.
        char extra = 0;
        if (sent == length && file.read(&extra, 1) != 0) throw changed();
        checkStop();  // the last chance before the row is stored
    };

    // One transaction per file, committed only once the database has said
    // how many bytes it stored: SQL Server in the INSERT's OUTPUT, SQLite
    // (whose driver returns no rows for RETURNING) by reading the new row
    // back in the same transaction.
    const catalogue::QuoteStyle style = catalogue::quoteStyleOf(connection);
    const bool sqlite = style == catalogue::QuoteStyle::Backticks;
    const QString qualified = catalogue::qualifiedName(table, style);
    const QString column = catalogue::quoteIdentifier(field, style);
    const QString insert = QStringLiteral("INSERT INTO ") + qualified + QStringLiteral(" (") +
                           column +
                           (sqlite ? QStringLiteral(") VALUES (?)")
                                   : QStringLiteral(") OUTPUT DATALENGTH(inserted.") + column +
                                         QStringLiteral(") VALUES (?)"));
    Transaction transaction(connection);
    std::optional<std::string> storedLength;
    {
        odbc::Statement statement(connection);
        statement.executeWithStreamedParameter(insert.toStdString(), length, SQL_LONGVARBINARY,
                                               nextPiece, afterPiece);
        if (!sqlite && statement.fetch()) storedLength = statement.text(0);
    }
    if (sqlite) {
        odbc::Statement readBack(connection);
        readBack.execute((QStringLiteral("SELECT length(") + column + QStringLiteral(") FROM ") +
                          qualified + QStringLiteral(" WHERE rowid = last_insert_rowid()"))
                             .toStdString());
        if (readBack.fetch()) storedLength = readBack.text(0);
    }
    if (!storedLength || *storedLength != std::to_string(length))
        throw odbc::OdbcError(QString(kNotConfirmed)
                                  .arg(QString::fromStdString(storedLength.value_or("no")),
                                       QString::number(length), QString::fromStdString(file.path()))
                                  .toStdString(),
                              "", 0);
    checkStop();  // the last chance before the row is kept
    transaction.commit();
    return true;
}

}  // namespace transfer
