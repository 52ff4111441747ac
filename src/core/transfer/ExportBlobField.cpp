#include "core/transfer/ExportBlobField.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <cerrno>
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
#include "core/report/Contact.h"
#include "core/transfer/Faults.h"
#include "core/transfer/Manifest.h"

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

// A field's value as a piece of a file name: "/", NUL, the C0 and C1
// controls, DEL and the bidirectional controls become "_" (none of them
// belongs in a name a terminal or a file manager shows).
QString fileNamePiece(const QString& value) {
    QString piece = value;
    for (QChar& c : piece) {
        const char16_t u = c.unicode();
        if (u == u'/' || u < 0x20 || (u >= 0x7f && u <= 0x9f) || (u >= 0x202a && u <= 0x202e) ||
            (u >= 0x2066 && u <= 0x2069))
            c = QLatin1Char('_');
    }
    return piece;
}

// The names a --name-from run has given, without regard to letter case, and
// the next suffix to try for each value: a row costs the same however many
// rows share its name (one fold; two look-ups, three for a repeated name).
class NameRegister {
public:
    // `piece`, or piece + "_<n>" for the first n from 2 not taken yet.
    QString unique(const QString& piece) {
        folded_ = piece.toCaseFolded();
        suffixed_ = 0;
        base_ = names_.find(folded_);
        if (base_ == names_.end()) return piece;
        for (int next = std::max(base_.value(), 2);; ++next) {
            // Folding works letter by letter, and "_<n>" folds to itself.
            const QString suffix = QLatin1Char('_') + QString::number(next);
            QString folded = base_.key() + suffix;
            if (!names_.contains(folded)) {
                folded_ = std::move(folded);
                suffixed_ = next;
                return piece + suffix;
            }
        }
    }
    // Takes the name unique() gave last: the next row of its value starts
    // from the suffix after it.
    void takeLast() {
        if (suffixed_ > 0) base_.value() = suffixed_ + 1;  // before an insert moves it
        names_.insert(folded_, 0);
        suffixed_ = 0;
    }
    void take(const QString& name) { names_.insert(name.toCaseFolded(), 0); }

private:
    // Each name taken, folded, with the next suffix to try for it (0: 2).
    QHash<QString, int> names_;
    QString folded_;                      // of the name unique() gave last
    QHash<QString, int>::iterator base_;  // its value's, when it has a suffix
    int suffixed_ = 0;                    // its suffix, or 0
};

// The part of the manifest's file name that a row's name would have to be
// for its file to land on the manifest (folder/prefix<piece>.ext), or
// nullopt when the manifest lies elsewhere.
std::optional<QString> manifestPiece(const QString& manifest, const QString& folder,
                                     const QString& prefix, const QString& extension) {
    const QFileInfo info(manifest);
    if (info.absoluteDir().canonicalPath() != QDir(folder).canonicalPath()) return std::nullopt;
    const QString name = info.fileName().toCaseFolded();
    const QString head = prefix.toCaseFolded();
    const QString tail = (QLatin1Char('.') + extension).toCaseFolded();
    if (name.size() <= head.size() + tail.size() || !name.startsWith(head) || !name.endsWith(tail))
        return std::nullopt;
    return name.mid(head.size(), name.size() - head.size() - tail.size());
}

// Errors after which no other file of the folder can be written either.
bool endsTheRun(const platform::FileError& error) {
    const int number = error.errorNumber();
    return number == ENOSPC || number == EDQUOT || number == EROFS || number == EIO;
}

// The name of the run's files; nullopt when the question was cancelled. An
// empty answer asks again.
std::optional<QString> askFileName(platform::Dialogs& dialogs) {
    for (;;) {
        const std::optional<QString> name = dialogs.inputBox(kFileNamePrompt);
        if (!name || !name->isEmpty()) return name;
    }
}

bool isFileNamePart(const QString& part) {
    return !part.contains(QLatin1Char('/')) && !part.contains(QChar(0));
}

// Shows the refusal of the first part that is no file name part.
bool refuseBadParts(platform::Dialogs& dialogs, std::initializer_list<QString> parts) {
    for (const QString& part : parts) {
        if (isFileNamePart(part)) continue;
        dialogs.messageBox(kBadNamePart.arg(part));
        return true;
    }
    return false;
}

void checkStop(const platform::StopToken* stop) {
    if (stop) stop->throwIfStopped();
}

// The files of a run waiting in a batch to be made durable, and what is told
// of each once it is (the caller's line, the manifest, the count): nothing
// is told of a file before it survives a power cut.
class FilesInWaiting {
public:
    // What is told of a file.
    struct File {
        QByteArray target;
        qint64 row = 0;  // among the rows read, from 1
        qint64 bytes = 0;
        QByteArray sha256;  // with a manifest
        QByteArray key;     // the manifest's
        bool renamed = false;
    };
    using FileDone = std::function<void(const File&)>;
    using RowFailed = std::function<void(qint64 row, const QString& reason)>;

    FilesInWaiting(FileDone fileDone, RowFailed rowFailed)
        : fileDone_(std::move(fileDone)), rowFailed_(std::move(rowFailed)) {}

    // Takes a file whose bytes are all written; throws platform::FileError
    // for that file alone (it is then removed).
    void add(std::unique_ptr<platform::AsideFile> file, File about) {
        batch_.add(std::move(file));
        waiting_.push_back(std::move(about));
    }
    bool empty() const { return batch_.empty(); }
    bool due() const { return batch_.due(); }

    // Makes the waiting files durable and tells of each, in row order; false
    // when none was waiting. A file whose rename fails fails alone, unless
    // the failure ends the run: then it is thrown once the others are told.
    bool settle() {
        if (batch_.empty()) return false;
        std::vector<File> settling;
        settling.swap(waiting_);
        waiting_.reserve(settling.size());
        const std::vector<platform::AsideBatch::Outcome> outcomes = batch_.commit();
        std::optional<platform::FileError> ending;
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            const std::optional<platform::FileError>& failure = outcomes[i].failure;
            if (!failure)
                fileDone_(settling[i]);
            else if (endsTheRun(*failure))
                ending = ending.value_or(*failure);
            else
                rowFailed_(settling[i].row, QString::fromUtf8(failure->what()));
        }
        if (ending) throw *ending;
        return true;
    }

private:
    platform::AsideBatch batch_;
    std::vector<File> waiting_;
    FileDone fileDone_;
    RowFailed rowFailed_;
};

// A run that ends by an exception (stopped, failed) still keeps and tells of
// the files complete by then; the one being written is gone by then.
class SettleOnUnwind {
public:
    explicit SettleOnUnwind(FilesInWaiting& waiting) : waiting_(waiting) {}
    ~SettleOnUnwind() {
        if (std::uncaught_exceptions() == exceptions_) return;
        try {
            waiting_.settle();
        } catch (...) {
            // The run's own failure is what the user hears of.
        }
    }
    SettleOnUnwind(const SettleOnUnwind&) = delete;
    SettleOnUnwind& operator=(const SettleOnUnwind&) = delete;

private:
    FilesInWaiting& waiting_;
    int exceptions_ = std::uncaught_exceptions();
};

}  // namespace

QString notABlobMessage(int adoType) {
    return kNotABlobLead + QStringLiteral("\r\r") + kNotABlobMailLead +
           QString::fromLatin1(report::kSupportEmail) + kNotABlobMailTail + QStringLiteral("\r\r") +
           kNotABlobTypeLabel + QString::number(adoType);
}

bool exportBlobField(odbc::Connection& connection, const catalogue::TableRef& table,
                     const QString& field, const QString& prefix, const QString& folder,
                     const QString& extension, platform::Dialogs& dialogs,
                     platform::Progress* progress,
                     const std::function<void(const QByteArray& path)>& onFileWritten,
                     const platform::StopToken* stop, const ExportOptions& options) {
    if (refuseBadParts(dialogs, {prefix, extension})) return false;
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
    const auto large = LargeValueReader::make(connection, table, field, options.largeValues);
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
        dialogs.messageBox(notABlobMessage(adoType));
        rows->closeCursor();
        return false;
    }

    const std::optional<QString> name =
        nameFromField ? std::optional<QString>(QString()) : askFileName(dialogs);
    if (!name) {
        rows->closeCursor();
        return false;
    }
    if (refuseBadParts(dialogs, {*name})) {
        rows->closeCursor();
        return false;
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
    QStringList renamed;
    QStringList unwritten;
    qint64 unwrittenRows = 0;
    ExportReport report;
    std::optional<ManifestWriter> manifest;
    if (!options.manifest.isEmpty()) {
        manifest.emplace(options.manifest);
        // Taken before the first row: a row named like it gets "_2".
        if (nameFromField)
            if (const auto piece = manifestPiece(options.manifest, folder, prefix, extension))
                names.take(*piece);
    }
    const auto rowFailed = [&](qint64 row, const QString& reason) {
        ++unwrittenRows;
        if (options.onRowFailed)
            options.onRowFailed(row, reason);
        else if (options.onFinished || unwritten.size() < kRowsListed)
            unwritten << kRowNotWritten.arg(row).arg(reason);
    };
    FilesInWaiting waiting(
        [&](const FilesInWaiting::File& done) {
            if (manifest) manifest->add({done.target, done.bytes, done.sha256, done.key});
            if (done.renamed) renamed << platform::shownPath(done.target);
            if (onFileWritten) onFileWritten(done.target);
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
                const auto read = readValue(
                    large.get(), *rows, keyColumn, blobColumn,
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
                    kPieceSize);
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
                if (!resumable || faultOf(error).kind != FaultKind::ConnectionLost ||
                    reconnects == kReconnects || (rowsDone > 0 && !lastDone))
                    throw;
                ++reconnects;
                if (options.onNotice) options.onNotice(kResuming.arg(rowsDone));
                rows.reset();
                again = options.reconnect();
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
                        throw std::runtime_error(
                            kCannotResume.arg(options.orderBy).arg(rowsDone).toStdString());
                }
                rows = std::make_unique<odbc::Statement>(*again);
                rows->execute(query(lastDone));
            }
        settle();
    }
    rows->closeCursor();
    if (manifest) manifest->finish();
    if (options.onFinished) {
        report.rowsRead = report.filesWritten + report.nullRows + unwrittenRows;
        report.unwritten = unwritten;
        report.unwrittenRows = unwrittenRows;
        report.renamed = renamed;
        options.onFinished(report);
        return true;
    }
    if (!renamed.isEmpty())
        dialogs.messageBox(kRenamedFiles.arg(renamed.size()).arg(renamed.join(QLatin1Char('\r'))));
    if (!unwritten.isEmpty()) {
        if (unwrittenRows > unwritten.size())
            unwritten << kMoreRows.arg(unwrittenRows - unwritten.size());
        dialogs.messageBox(
            kUnwrittenRows.arg(unwrittenRows).arg(unwritten.join(QLatin1Char('\r'))));
    }
    dialogs.messageBox(text::Done);
    return true;
}

}  // namespace transfer
