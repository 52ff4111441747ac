#include "core/transfer/ExportBlobField.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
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

// ODBC gives no row count for a query: ask the server.
qint64 CountRows(odbc::Connection& connection, const catalogue::TableRef& table) {
    odbc::Statement count(connection);
    count.execute((QStringLiteral("SELECT COUNT(*) FROM ") +
                   catalogue::qualifiedName(table, catalogue::quoteStyleOf(connection)))
                      .toStdString());
    if (!count.fetch()) return 0;
    return QString::fromStdString(count.text(0).value_or("0")).toLongLong();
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
                     const platform::StopToken* stop) {
    if (refuseBadParts(dialogs, {prefix, extension})) return false;
    // Otherwise the server cuts long values at its configured text size.
    connection.ensureUnlimitedTextSize();
    // Counted before the rows are opened: a server connection without
    // multiple result sets takes no second query while rows are pending.
    const qint64 rowTotal = progress ? CountRows(connection, table) : 0;

    odbc::Statement rows(connection);
    rows.execute(catalogue::selectFieldQuery(table, field, catalogue::quoteStyleOf(connection))
                     .toStdString());
    const int adoType = rows.describe(0).adoType;
    if (!odbc::isBlobType(adoType)) {
        dialogs.messageBox(notABlobMessage(adoType));
        rows.closeCursor();
        return false;
    }

    const std::optional<QString> name = askFileName(dialogs);
    if (!name) {
        rows.closeCursor();
        return false;
    }
    if (refuseBadParts(dialogs, {*name})) {
        rows.closeCursor();
        return false;
    }
    platform::AsideFile::removeLeftovers(folder);
    // The path of each file as bytes: the parts encoded once, a number per row.
    const QByteArray stem = QFile::encodeName(folder + QLatin1Char('/') + prefix + *name);
    const QByteArray dotExtension = '.' + QFile::encodeName(extension);
    QByteArray target;

    {
        ProgressRun bar(progress, rowTotal);  // back at 0 before "Done." is shown
        qint64 filesWritten = 0;
        qint64 rowsDone = 0;
        while (rows.fetch()) {
            target.clear();
            target.append(stem).append(QByteArray::number(filesWritten + 1)).append(dotExtension);
            // Created with the first piece, so that a NULL row touches no file.
            std::optional<platform::AsideFile> file;
            const auto read = rows.readBinary(
                0,
                [&](std::span<const char> piece) {
                    checkStop(stop);
                    if (!file) file.emplace(target);
                    file->write(piece);
                },
                kPieceSize);
            if (!read.isNull) {
                if (!file) file.emplace(target);  // an empty value: an empty file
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
                if (onFileWritten) onFileWritten(target);
            }
            bar.rowDone(++rowsDone);
            checkStop(stop);
        }
    }
    rows.closeCursor();
    dialogs.messageBox(text::Done);
    return true;
}

}  // namespace transfer
