#include "core/transfer/ExportBlobField.h"

#include <QFile>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <span>
#include <string>

#include "core/odbc/AdoType.h"
#include "core/odbc/Connection.h"
#include "core/odbc/OdbcError.h"
#include "core/odbc/Statement.h"
#include "core/platform/FileSystem.h"
#include "core/platform/Paths.h"
#include "core/platform/StopToken.h"
#include "core/report/Contact.h"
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

// A field's value as a piece of a file name: "/", NUL and control
// characters become "_".
QString fileNamePiece(const QString& value) {
    QString piece = value;
    for (QChar& c : piece)
        if (c == QLatin1Char('/') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('_');
    return piece;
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

    const catalogue::QuoteStyle style = catalogue::quoteStyleOf(connection);
    const bool nameFromField = !options.nameFromField.isEmpty();
    // The name comes first: some drivers give columns only forwards.
    const int blobColumn = nameFromField ? 1 : 0;
    QString query = nameFromField
                        ? QStringLiteral("SELECT ") +
                              catalogue::quoteIdentifier(options.nameFromField, style) +
                              QStringLiteral(", ") + catalogue::quoteIdentifier(field, style) +
                              QStringLiteral(" FROM ") + catalogue::qualifiedName(table, style)
                        : catalogue::selectFieldQuery(table, field, style);
    query += rowFilter(options);
    if (!options.orderBy.isEmpty())
        query += QStringLiteral(" ORDER BY ") + catalogue::quoteIdentifier(options.orderBy, style);
    odbc::Statement rows(connection);
    rows.execute(query.toStdString());
    const int adoType = rows.describe(blobColumn).adoType;
    if (!odbc::isBlobType(adoType)) {
        dialogs.messageBox(notABlobMessage(adoType));
        rows.closeCursor();
        return false;
    }

    const std::optional<QString> name =
        nameFromField ? std::optional<QString>(QString()) : askFileName(dialogs);
    if (!name) {
        rows.closeCursor();
        return false;
    }
    if (refuseBadParts(dialogs, {*name})) {
        rows.closeCursor();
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
    QSet<QString> namesTaken;
    QStringList renamed;
    std::optional<ManifestWriter> manifest;
    if (!options.manifest.isEmpty()) manifest.emplace(options.manifest);

    {
        ProgressRun bar(progress, rowTotal);  // back at 0 before "Done." is shown
        qint64 filesWritten = 0;
        qint64 rowsDone = 0;
        while (rows.fetch()) {
            // The file's number, zero-padded to the row count's width if asked.
            char digits[24];
            const auto digitsEnd =
                std::to_chars(digits, digits + sizeof digits, filesWritten + 1).ptr;
            const QByteArrayView number(digits, digitsEnd - digits);
            const auto appendCounter = [&](QByteArray& to) {
                for (qsizetype width = number.size(); width < counterWidth; ++width) to.append('0');
                to.append(number);
            };
            target.resize(0);  // keeps its buffer for the next path
            bool renamedRow = false;
            QString unique;
            QByteArray key;  // the manifest's key: the name's value, else the row's number
            if (nameFromField) {
                const std::string value = rows.text(0).value_or(std::string());
                key = QByteArray::fromStdString(value);
                QString piece = fileNamePiece(QString::fromStdString(value));
                if (piece.isEmpty()) {
                    QByteArray counter;
                    appendCounter(counter);
                    piece = QString::fromLatin1(counter);
                }
                unique = piece;
                for (int n = 2; namesTaken.contains(unique); ++n)
                    unique = piece + QLatin1Char('_') + QString::number(n);
                renamedRow = unique != piece;
                target.append(stem).append(QFile::encodeName(unique)).append(dotExtension);
            } else {
                target.append(stem);
                appendCounter(target);
                target.append(dotExtension);
            }
            // Created with the first piece, so that a NULL row touches no file.
            std::optional<platform::AsideFile> file;
            const auto createFile = [&] {
                if (!asideRun) asideRun.emplace(folder);
                file.emplace(target, *asideRun);
            };
            std::optional<Sha256> hash;
            if (manifest) hash.emplace();
            const auto read = rows.readBinary(
                blobColumn,
                [&](std::span<const char> piece) {
                    checkStop(stop);
                    if (!file) createFile();
                    file->write(piece);
                    if (hash) hash->add(piece);
                },
                kPieceSize);
            if (!read.isNull) {
                if (!file) createFile();  // an empty value: an empty file
                if (read.reportedLength >= 0 && read.delivered != read.reportedLength)
                    throw odbc::OdbcError(
                        kShortValueMessage
                            .arg(platform::shownPath(target), QString::number(read.delivered),
                                 QString::number(read.reportedLength))
                            .toStdString(),
                        "", 0);
                checkStop(stop);
                file->commit();
                ++filesWritten;
                if (nameFromField) namesTaken.insert(unique);
                if (manifest)
                    manifest->add({target, read.delivered, hash->hex(),
                                   nameFromField ? key : QByteArray::number(rowsDone + 1)});
                if (renamedRow) renamed << platform::shownPath(target);
                if (onFileWritten) onFileWritten(target);
            }
            bar.rowDone(++rowsDone);
            checkStop(stop);
        }
    }
    rows.closeCursor();
    if (manifest) manifest->finish();
    if (!renamed.isEmpty())
        dialogs.messageBox(kRenamedFiles.arg(renamed.size()).arg(renamed.join(QLatin1Char('\r'))));
    dialogs.messageBox(text::Done);
    return true;
}

}  // namespace transfer
