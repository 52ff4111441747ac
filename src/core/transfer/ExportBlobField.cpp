#include "core/transfer/ExportBlobField.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <charconv>
#include <exception>
#include <optional>
#include <span>
#include <string>

#include "core/catalogue/Dialect.h"
#include "core/odbc/AdoType.h"
#include "core/odbc/Connection.h"
#include "core/odbc/OdbcError.h"
#include "core/odbc/Statement.h"
#include "core/platform/AsideBatch.h"
#include "core/platform/FileError.h"
#include "core/platform/FileSystem.h"
#include "core/platform/Paths.h"
#include "core/platform/StopToken.h"
#include "core/transfer/ExportFiles.h"
#include "core/transfer/Faults.h"
#include "core/transfer/Manifest.h"
#include "core/transfer/NotABlob.h"
#include "core/transfer/ResilientImport.h"

namespace transfer {

namespace {

// The progress bar of one run: 0 to the row total, one step per row, and
// back to 0 when the run ends, also when it ends in an error.
class ProgressRun {
public:
    ProgressRun(platform::Progress* progress, qint64 rowTotal) : progress_(progress) {
        if (!progress_) return;
        progress_->setMaximum(static_cast<double>(std::max<qint64>(rowTotal, 1)));
        progress_->setMinimum(0);
        progress_->setValue(0);
    }

    ~ProgressRun() {
        if (!progress_) return;
        try {
            progress_->setValue(0);
        } catch (...) {
            // Never let a progress display turn a failure into a crash.
        }
    }

    ProgressRun(const ProgressRun&) = delete;
    ProgressRun& operator=(const ProgressRun&) = delete;

    void rowDone(qint64 rowsDone) {
        if (!progress_) return;
        progress_->setValue(static_cast<double>(rowsDone));
        progress_->yield();
    }
    // Within a long value: the bar stays, the window handles its events.
    void yield() {
        if (progress_) progress_->yield();
    }

private:
    platform::Progress* progress_;
};

// " WHERE (<the user's condition>)", or nothing.
QString rowFilter(const ExportOptions& options) {
    if (options.where.trimmed().isEmpty()) return QString();
    return QStringLiteral(" WHERE (") + options.where + QLatin1Char(')');
}

// ODBC gives no row count for a query: ask the server.
qint64 CountRows(odbc::Connection& connection, const catalogue::TableRef& table,
                 const ExportOptions& options) {
    odbc::Statement count(connection);
    count.execute((QStringLiteral("SELECT COUNT(*) FROM ") +
                   catalogue::qualifiedName(table, catalogue::quoteStyleOf(connection)) +
                   rowFilter(options))
                      .toStdString());
    if (!count.fetch()) return 0;
    return QString::fromStdString(count.text(0).value_or("0")).toLongLong();
}

bool isFileNamePart(const QString& part) {
    return !part.contains(QLatin1Char('/')) && !part.contains(QChar(0));
}

// The first part that is no file name part, or nullopt.
std::optional<QString> badPart(std::initializer_list<QString> parts) {
    for (const QString& part : parts)
        if (!isFileNamePart(part)) return part;
    return std::nullopt;
}

ExportResult refused(ExportOutcome outcome, int adoType = 0, const QString& part = QString()) {
    ExportResult result;
    result.outcome = outcome;
    result.adoType = adoType;
    result.badPart = part;
    return result;
}

void checkStop(const platform::StopToken* stop) {
    if (stop) stop->throwIfStopped();
}

}  // namespace

QString refusalMessage(const ExportResult& result) {
    switch (result.outcome) {
        case ExportOutcome::NotABlob:
            return notABlobMessage(result.adoType);
        case ExportOutcome::BadNamePart:
            return kBadNamePart.arg(result.badPart);
        case ExportOutcome::Done:
        case ExportOutcome::NameNotGiven:
            break;
    }
    return QString();
}

ExportResult exportBlobField(const ExportRequest& request) {
    odbc::Connection& connection = request.connection;
    const catalogue::TableRef& table = request.table;
    const QString& field = request.field;
    const QString& folder = request.folder;
    const QString& prefix = request.prefix;
    const QString& extension = request.extension;
    const ExportOptions& options = request.options;
    platform::Progress* const progress = request.progress;
    const platform::StopToken* const stop = request.stop;
    if (const auto part = badPart({prefix, extension}))
        return refused(ExportOutcome::BadNamePart, 0, *part);
    // Otherwise the server cuts long values at its configured text size.
    connection.ensureUnlimitedTextSize();
    // Counted before the rows are opened: a server connection without
    // multiple result sets takes no second query while rows are pending.
    const qint64 rowTotal = progress || options.pad ? CountRows(connection, table, options) : 0;
    const int counterWidth = options.pad ? int(QString::number(rowTotal).size()) : 0;

    const catalogue::Dialect dialect = catalogue::Dialect::of(connection);
    const bool nameFromField = !options.nameFromField.isEmpty();
    // A download ordered by a field can go on after a lost connection, from
    // the row after the last one done, when the caller can log in again.
    const bool resumable = options.reconnect && !options.orderBy.isEmpty();
    // The order field and the name come first: some drivers give columns
    // only forwards.
    const int nameColumn = resumable ? 1 : 0;
    // Values above the large-value threshold are read by key in chunks
    // (LargeValue.h): the key and the length come before the value.
    const auto large =
        LargeValueReader::make(connection, table, field, options.largeValues, options.onNotice);
    const int keyColumn = nameColumn + (nameFromField ? 1 : 0);
    const int blobColumn = keyColumn + (large ? large->leadingCount() : 0);
    QString select = QStringLiteral("SELECT ");
    if (resumable) select += dialect.identifier(options.orderBy) + QStringLiteral(", ");
    if (nameFromField) select += dialect.identifier(options.nameFromField) + QStringLiteral(", ");
    if (large) select += large->leadingColumns();
    select += (large ? large->valueColumn() : dialect.identifier(field)) +
              QStringLiteral(" FROM ") + dialect.table(table);
    // The rows to read, or those after the row whose order field was `after`.
    const auto query = [&](const std::optional<std::string>& after) {
        QString text = select + rowFilter(options);
        if (after)
            text += (options.where.trimmed().isEmpty() ? QStringLiteral(" WHERE ")
                                                       : QStringLiteral(" AND ")) +
                    dialect.identifier(options.orderBy) + QStringLiteral(" > ") +
                    dialect.literal(QString::fromStdString(*after));
        if (!options.orderBy.isEmpty())
            text += QStringLiteral(" ORDER BY ") + dialect.identifier(options.orderBy);
        return text.toStdString();
    };
    std::unique_ptr<odbc::Connection> again;  // the connection after a reconnect
    auto rows = std::make_unique<odbc::Statement>(connection);
    rows->execute(query(std::nullopt));
    const int adoType = rows->describe(blobColumn).adoType;
    if (!odbc::isBlobType(adoType)) {
        rows->closeCursor();
        return refused(ExportOutcome::NotABlob, adoType);
    }
    // Asked only now: a field refused asks nothing.
    const std::optional<QString> name = nameFromField  ? std::optional<QString>(QString())
                                        : request.name ? request.name()
                                                       : std::nullopt;
    if (!name || (!nameFromField && name->isEmpty())) {
        rows->closeCursor();
        return refused(ExportOutcome::NameNotGiven);
    }
    if (const auto part = badPart({*name})) {
        rows->closeCursor();
        return refused(ExportOutcome::BadNamePart, 0, *part);
    }
    platform::AsideFile::removeLeftovers(folder);
    // Taken with the first file, so that a run that writes none leaves no
    // trace in the folder.
    std::optional<platform::AsideRun> asideRun;
    // The path of each file as bytes: the parts encoded once, a number per row.
    const QByteArray stem = QFile::encodeName(folder + QLatin1Char('/') + prefix + *name);
    const QByteArray dotExtension = '.' + QFile::encodeName(extension);
    QByteArray target;
    NameRegister names;
    ExportResult report;
    std::optional<ManifestWriter> manifest;
    if (!options.manifest.isEmpty()) {
        manifest.emplace(options.manifest);
        // Taken before the first row: a row named like it gets "_2".
        if (nameFromField)
            if (const auto piece = manifestPiece(options.manifest, folder, prefix, extension))
                names.take(*piece);
    }
    const auto rowFailed = [&](qint64 row, const QString& reason) {
        ++report.unwrittenRows;
        if (options.onRowFailed)
            options.onRowFailed(row, reason);
        else
            report.unwritten << kRowNotWritten.arg(row).arg(reason);
    };
    FilesInWaiting waiting(
        [&](const FilesInWaiting::File& done) {
            if (manifest) manifest->add({done.target, done.bytes, done.sha256, done.key});
            if (done.renamed) report.renamed << platform::shownPath(done.target);
            if (request.onFileWritten) request.onFileWritten(done.target);
            ++report.filesWritten;
        },
        rowFailed);

    {
        ProgressRun bar(progress, rowTotal);  // back at 0 before "Done." is shown
        // Every row with a value uses up a number, also one whose file
        // could not be written.
        qint64 numbersUsed = 0;
        qint64 rowsDone = 0;
        std::optional<std::string> lastDone;  // the order field of the last row done
        qint64 doneAtLast = 0;                // the rows done that hold that value
        int reconnects = 0;
        // The bar moves once the rows' files are durable.
        const auto settle = [&] {
            if (waiting.settle()) bar.rowDone(rowsDone);
        };
        const SettleOnUnwind keepComplete(waiting);
        for (;;) try {
                if (!rows->fetch()) break;
                const std::optional<std::string> order =
                    resumable ? rows->text(0) : std::optional<std::string>();
                // The file's number, zero-padded to the row count's width if asked.
                char digits[24];
                const auto digitsEnd =
                    std::to_chars(digits, digits + sizeof digits, numbersUsed + 1).ptr;
                const QByteArrayView number(digits, digitsEnd - digits);
                const auto appendCounter = [&](QByteArray& to) {
                    for (qsizetype width = number.size(); width < counterWidth; ++width)
                        to.append('0');
                    to.append(number);
                };
                target.resize(0);  // keeps its buffer for the next path
                bool renamedRow = false;
                QString unique;
                QByteArray key;  // the manifest's key: the name's value, else the row's number
                if (nameFromField) {
                    const std::string value = rows->text(nameColumn).value_or(std::string());
                    key = QByteArray::fromStdString(value);
                    QString piece = fileNamePiece(QString::fromStdString(value));
                    if (piece.isEmpty()) {
                        QByteArray counter;
                        appendCounter(counter);
                        piece = QString::fromLatin1(counter);
                    }
                    unique = names.unique(piece);
                    renamedRow = unique != piece;
                    target.append(stem).append(QFile::encodeName(unique)).append(dotExtension);
                } else {
                    target.append(stem);
                    appendCounter(target);
                    target.append(dotExtension);
                }
                // Created with the first piece, so that a NULL row touches no file.
                std::unique_ptr<platform::AsideFile> file;
                const auto createFile = [&] {
                    if (!asideRun) asideRun.emplace(folder);
                    file = std::make_unique<platform::AsideFile>(target, *asideRun);
                };
                // Why this row's file could not be written: the row fails alone,
                // the rest of its value is read and dropped.
                std::optional<QString> rowFailure;
                const auto onFileError = [&](const platform::FileError& error) {
                    if (endsTheRun(error)) throw error;
                    rowFailure = QString::fromUtf8(error.what());
                    file.reset();
                };
                std::optional<Sha256> hash;
                if (manifest) hash.emplace();
                const ValueSink sink{
                    .piece =
                        [&](std::span<const char> piece) {
                            checkStop(stop);
                            // The files before a long value are not kept waiting for it.
                            if (waiting.due()) settle();
                            if (rowFailure) return;
                            // A part file the folder refuses is no fault of the row's.
                            if (!file) createFile();
                            try {
                                file->write(piece);
                            } catch (const platform::FileError& error) {
                                onFileError(error);
                            }
                            if (hash) hash->add(piece);
                        },
                    // A value read again: its part file starts anew.
                    .restart =
                        [&] {
                            file.reset();
                            if (hash) hash.emplace();
                        },
                    .chunkDone = [&] { bar.yield(); },
                };
                odbc::Statement::BinaryRead read;
                try {
                    read = readValue(large.get(), *rows, keyColumn, blobColumn, sink, kPieceSize);
                } catch (const LargeValueChanged& changed) {
                    // Never a file of two values: the row fails alone.
                    file.reset();
                    rowFailure = QString::fromUtf8(changed.what());
                }
                if (!read.isNull) {
                    ++numbersUsed;
                    if (nameFromField) names.takeLast();
                    if (read.reportedLength >= 0 && read.delivered != read.reportedLength)
                        throw odbc::OdbcError(
                            kShortValueMessage
                                .arg(platform::shownPath(target), QString::number(read.delivered),
                                     QString::number(read.reportedLength))
                                .toStdString(),
                            "", 0);
                    checkStop(stop);
                    if (!rowFailure && manifest && manifest->isAt(target))
                        rowFailure = kWouldReplaceManifest.arg(platform::shownPath(target));
                    if (!rowFailure) {
                        if (!file) createFile();  // an empty value: an empty file
                        try {
                            waiting.add(std::move(file),
                                        {target, rowsDone + 1, read.delivered,
                                         hash ? hash->hex() : QByteArray(),
                                         !manifest       ? QByteArray()
                                         : nameFromField ? key
                                                         : QByteArray::number(rowsDone + 1),
                                         renamedRow});
                        } catch (const platform::FileError& error) {
                            onFileError(error);
                        }
                    }
                    if (rowFailure) rowFailed(rowsDone + 1, *rowFailure);
                } else {
                    ++report.nullRows;
                }
                ++rowsDone;
                if (waiting.empty())
                    bar.rowDone(rowsDone);
                else if (waiting.due())
                    settle();
                doneAtLast = order == lastDone ? doneAtLast + 1 : 1;
                lastDone = order;
                checkStop(stop);
            } catch (const odbc::OdbcError& error) {
                // A lost connection: the row being read is dropped whole, and the
                // rows after the last one done are asked for anew.
                if (!resumable || faultOf(error).kind != FaultKind::ConnectionLost) throw;
                // Where the run stops, the user hears why and which rows are left.
                const auto orderAfterLast = [&] {
                    if (rowsDone == 0) return options.where.trimmed();
                    const QString after = dialect.identifier(options.orderBy) +
                                          QStringLiteral(" > ") +
                                          dialect.literal(QString::fromStdString(*lastDone));
                    return options.where.trimmed().isEmpty() ? after
                                                             : QLatin1Char('(') + options.where +
                                                                   QStringLiteral(") AND ") + after;
                };
                if (rowsDone > 0 && !lastDone)
                    throw DownloadBroken(kAfterNullOrder.arg(rowsDone).arg(options.orderBy),
                                         std::nullopt);
                if (reconnects == kReconnects)
                    throw DownloadBroken(kLostTooOften.arg(kReconnects + 1), orderAfterLast());
                ++reconnects;
                if (options.onNotice) options.onNotice(kResuming.arg(rowsDone));
                rows.reset();
                try {
                    again = options.reconnect();
                } catch (const odbc::OdbcError& failed) {
                    throw DownloadBroken(kRunBroken + QString::fromUtf8(failed.what()),
                                         orderAfterLast());
                }
                again->ensureUnlimitedTextSize();
                // Going on past the last value done is exact only when the
                // database holds as many rows of that value as were done (a
                // key; a value that reads back the same): else it stops.
                if (lastDone) {
                    odbc::Statement count(*again);
                    count.execute((QStringLiteral("SELECT COUNT(*) FROM ") + dialect.table(table) +
                                   (options.where.trimmed().isEmpty()
                                        ? QStringLiteral(" WHERE ")
                                        : rowFilter(options) + QStringLiteral(" AND ")) +
                                   dialect.identifier(options.orderBy) + QStringLiteral(" = ") +
                                   dialect.literal(QString::fromStdString(*lastDone)))
                                      .toStdString());
                    const qint64 held = count.fetch() ? std::stoll(count.text(0).value_or("0")) : 0;
                    count.closeCursor();
                    if (held != doneAtLast)
                        throw DownloadBroken(kCannotResume.arg(options.orderBy).arg(rowsDone),
                                             std::nullopt);
                }
                rows = std::make_unique<odbc::Statement>(*again);
                rows->execute(query(lastDone));
            }
        settle();
    }
    rows->closeCursor();
    if (manifest) manifest->finish();
    report.rowsRead = report.filesWritten + report.nullRows + report.unwrittenRows;
    return report;
}

}  // namespace transfer
