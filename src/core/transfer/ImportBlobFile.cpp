#include "core/transfer/ImportBlobFile.h"

#include <sqlext.h>

#include <QFile>
#include <QFileInfo>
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
    ImportRun run(connection, table, field, fieldCheck);
    return run.store(path, progress, stop);
}

QString updateKeyOf(const QByteArray& path) {
    return QFileInfo(QFile::decodeName(path)).completeBaseName();
}

ImportRun::ImportRun(odbc::Connection& connection, const catalogue::TableRef& table,
                     const QString& field, FieldCheck fieldCheck, const ImportOptions& options)
    : connection_(connection), options_(options), insert_(connection) {
    if (fieldCheck == FieldCheck::Check) checkFieldIsBinary(connection, table, field);
    // The database says how many bytes it stored, and the file counts as
    // stored only then: SQL Server in the INSERT's OUTPUT, SQLite (whose
    // driver returns no rows for RETURNING) when the new row is read back in
    // the same transaction.
    const catalogue::QuoteStyle style = catalogue::quoteStyleOf(connection);
    sqlite_ = style == catalogue::QuoteStyle::Backticks;
    const QString qualified = catalogue::qualifiedName(table, style);
    const QString column = catalogue::quoteIdentifier(field, style);
    qualified_ = qualified;
    column_ = column;
    const QString insert = QStringLiteral("INSERT INTO ") + qualified + QStringLiteral(" (") +
                           column +
                           (sqlite_ ? QStringLiteral(") VALUES (?)")
                                    : QStringLiteral(") OUTPUT DATALENGTH(inserted.") + column +
                                          QStringLiteral(") VALUES (?)"));
    // One statement for the run; autocommit stays off for the run, so each
    // file costs the INSERT and its commit. SQLite compiles the INSERT once;
    // a server gets it whole each time, as one request (FreeTDS would
    // prepare a prepared statement anew for every file).
    insertText_ = insert.toStdString();
    if (sqlite_) insert_.prepare(insertText_);
    if (sqlite_) {
        readBack_.emplace(connection);
        readBack_->prepare((QStringLiteral("SELECT length(") + column + QStringLiteral(") FROM ") +
                            qualified + QStringLiteral(" WHERE rowid = last_insert_rowid()"))
                               .toStdString());
    }
    if (!options_.manifest.isEmpty())
        manifest_ = std::make_unique<ManifestWriter>(options_.manifest);
    connection_.beginTransaction();
}

ImportRun::~ImportRun() {
    readBack_.reset();
    connection_.rollback();  // nothing is pending after a confirmed file
}

QString ImportRun::literal(const QString& text) const {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return (sqlite_ ? QStringLiteral("'") : QStringLiteral("N'")) + quoted + QLatin1Char('\'');
}

void ImportRun::finish() {
    if (manifest_) manifest_->finish();
}

bool ImportRun::store(const QByteArray& path, platform::Progress& progress,
                      const platform::StopToken* stop) {
    const StoreOutcome outcome = put(path, progress, stop);
    return outcome == StoreOutcome::Stored || outcome == StoreOutcome::Updated;
}

StoreOutcome ImportRun::put(const QByteArray& path, platform::Progress& progress,
                            const platform::StopToken* stop, const QString& storedName) {
    const auto checkStop = [stop] {
        if (stop) stop->throwIfStopped();
    };
    checkStop();

    const platform::ReadOnlyFile file(path);
    const std::int64_t length = file.regularFileLength(kNotARegularFile);
    if (length == 0) return StoreOutcome::Empty;
    if (length > kLargestFile) throw platform::FileError(kFileTooLarge + file.path());

    const std::int64_t leading = length % kImportBlockSize;
    const std::int64_t blocks = length / kImportBlockSize;
    if (buffer_.empty()) buffer_.resize(static_cast<std::size_t>(kImportBlockSize));
    bool barStarted = false;
    auto startBar = [&] {
        progress.setMaximum(1);
        if (blocks > 1) progress.setMaximum(static_cast<double>(blocks));
        progress.setMinimum(0);
        progress.setValue(0);
        barStarted = true;
    };
    auto changed = [&] { return platform::FileError(kFileChanged + file.path()); };

    std::optional<Sha256> hash;
    if (manifest_) hash.emplace();
    // Every piece is read in full; a file that ends early has shrunk since
    // its length was taken, and the statement is cancelled.
    std::int64_t read = 0;
    auto nextPiece = [&]() -> std::span<const char> {
        const bool isLeading = read == 0 && leading > 0;
        if (!isLeading && !barStarted) startBar();
        checkStop();
        const auto wanted = static_cast<std::size_t>(isLeading ? leading : kImportBlockSize);
        if (file.read(buffer_.data(), wanted) != wanted) throw changed();
        read += static_cast<std::int64_t>(wanted);
        const std::span<const char> piece(buffer_.data(), wanted);
        if (hash) hash->add(piece);
        return piece;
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

    // With options the statement is made for the file: its key and name
    // stand in it.
    const bool update = !options_.updateBy.isEmpty();
    const bool withName = !options_.storeNameIn.isEmpty();
    const bool withOptions = update || withName;
    std::string optionsText;
    std::optional<std::string> readBackText;
    if (withOptions) {
        const QString output =
            sqlite_ ? QString()
                    : QStringLiteral(" OUTPUT DATALENGTH(inserted.") + column_ + QLatin1Char(')');
        const QString nameColumn =
            withName ? catalogue::quoteIdentifier(options_.storeNameIn,
                                                  sqlite_ ? catalogue::QuoteStyle::Backticks
                                                          : catalogue::QuoteStyle::Brackets)
                     : QString();
        const QString name = literal(
            storedName.isEmpty() ? QFileInfo(QFile::decodeName(path)).fileName() : storedName);
        QString text;
        if (update) {
            const QString where =
                QStringLiteral(" WHERE ") +
                catalogue::quoteIdentifier(
                    options_.updateBy,
                    sqlite_ ? catalogue::QuoteStyle::Backticks : catalogue::QuoteStyle::Brackets) +
                QStringLiteral(" = ") + literal(updateKeyOf(path));
            text = QStringLiteral("UPDATE ") + qualified_ + QStringLiteral(" SET ") + column_ +
                   QStringLiteral(" = ?") +
                   (withName ? QStringLiteral(", ") + nameColumn + QStringLiteral(" = ") + name
                             : QString()) +
                   output + where;
            if (sqlite_)
                readBackText = (QStringLiteral("SELECT length(") + column_ +
                                QStringLiteral(") FROM ") + qualified_ + where)
                                   .toStdString();
            // Exactly one row, or nothing is changed.
            qint64 rows = 0;
            try {
                odbc::Statement count(connection_);
                count.execute(
                    (QStringLiteral("SELECT COUNT(*) FROM ") + qualified_ + where).toStdString());
                if (count.fetch())
                    rows = QString::fromStdString(count.text(0).value_or("0")).toLongLong();
                count.finishResults();
            } catch (...) {
                connection_.rollbackAndContinue();
                throw;
            }
            if (rows != 1) {
                connection_.rollbackAndContinue();
                return rows == 0 ? StoreOutcome::NoMatchingRow : StoreOutcome::SeveralRows;
            }
        } else {
            text = QStringLiteral("INSERT INTO ") + qualified_ + QStringLiteral(" (") + column_ +
                   QStringLiteral(", ") + nameColumn + QLatin1Char(')') + output +
                   QStringLiteral(" VALUES (?, ") + name + QLatin1Char(')');
        }
        optionsText = text.toStdString();
    }
    const std::string& statementText = withOptions ? optionsText : insertText_;
    const bool prepared = sqlite_ && !withOptions;

    try {
        std::optional<std::string> storedLength;
        if (prepared)
            insert_.executePreparedWithStreamedParameter(length, SQL_LONGVARBINARY, nextPiece,
                                                         afterPiece);
        else
            insert_.executeDirectWithStreamedParameter(statementText, length, SQL_LONGVARBINARY,
                                                       nextPiece, afterPiece);
        // SQLite's statements have no answer left to read: closing them is
        // enough; a server's is read to its end.
        const auto finish = [this](odbc::Statement& statement) {
            if (sqlite_)
                statement.closeCursor();
            else
                statement.finishResults();
        };
        if (!sqlite_ && insert_.fetch()) storedLength = insert_.text(0);
        finish(insert_);
        if (readBackText) {
            odbc::Statement readBack(connection_);
            readBack.execute(*readBackText);
            if (readBack.fetch()) storedLength = readBack.text(0);
            readBack.finishResults();
        } else if (readBack_) {
            readBack_->executePrepared();
            if (readBack_->fetch()) storedLength = readBack_->text(0);
            finish(*readBack_);
        }
        if (!storedLength || *storedLength != std::to_string(length))
            throw odbc::OdbcError(
                QString(kNotConfirmed)
                    .arg(QString::fromStdString(storedLength.value_or("no")),
                         QString::number(length), QString::fromStdString(file.path()))
                    .toStdString(),
                "", 0);
        checkStop();  // the last chance before the row is kept
        connection_.commitAndContinue();
        ++filesStored_;
    } catch (...) {
        connection_.rollbackAndContinue();
        throw;
    }
    if (manifest_)
        manifest_->add({path, length, hash->hex(),
                        update ? updateKeyOf(path).toUtf8() : QByteArray::number(filesStored_)});
    return update ? StoreOutcome::Updated : StoreOutcome::Stored;
}

}  // namespace transfer
