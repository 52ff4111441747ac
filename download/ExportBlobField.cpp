#include "download/ExportBlobField.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>
#include <string>

#include "app/Contact.h"
#include "platform/FileError.h"
#include "platform/odbc/AdoType.h"
#include "platform/odbc/Connection.h"
#include "platform/odbc/OdbcError.h"
#include "platform/odbc/Statement.h"

namespace ModImageBlob {

namespace {

// One exported value on its way to disk: written into a hidden file beside
// its target, renamed over the target by commit(). Until then the target is
// untouched, and a file that is never committed is removed again, so a
// failure leaves neither a part file nor a truncated target behind.
class AsideFile {
public:
    explicit AsideFile(const QString& target)
        : target_(target), targetPath_(QFile::encodeName(target)) {
        const qsizetype slash = targetPath_.lastIndexOf('/');
        const QByteArray folder = slash > 0 ? targetPath_.left(slash) : QByteArray("/");
        for (int attempt = 0;; ++attempt) {
            asidePath_ = folder + "/.quorvale-" +
                         QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".part";
            // Created as any new file is (0666 less the umask), so the rename
            // leaves the permissions an ordinary save would give.
            fd_ = ::open(asidePath_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) return;
            if (errno != EEXIST || attempt == 99) fail(errno);
        }
    }

    ~AsideFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) ::unlink(asidePath_.constData());
    }

    AsideFile(const AsideFile&) = delete;
    AsideFile& operator=(const AsideFile&) = delete;

    void write(std::span<const char> bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                fail(errno);
            }
            bytes = bytes.subspan(static_cast<std::size_t>(written));
        }
    }

    void commit() {
        const int fd = fd_;
        fd_ = -1;
        // A delayed write error (a full disk, a network share) shows up here.
        if (::close(fd) != 0) fail(errno);
        if (::rename(asidePath_.constData(), targetPath_.constData()) != 0) fail(errno);
        committed_ = true;
    }

private:
    // The user knows the target, not the hidden file: errors name the target.
    [[noreturn]] void fail(int errorNumber) const {
        throw FileError::fromErrno(errorNumber, target_.toStdString());
    }

    QString target_;
    QByteArray targetPath_;
    QByteArray asidePath_;
    int fd_ = -1;
    bool committed_ = false;
};

// The progress bar of one run: 0 to the row total, one step per row, and
// back to 0 when the run ends, also when it ends in an error.
class ProgressRun {
public:
    ProgressRun(Progress* progress, qint64 rowTotal) : progress_(progress) {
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
    Progress* progress_;
};

// ODBC gives no row count for a query: ask the server.
qint64 CountRows(odbc::Connection& connection, const TableRef& table) {
    odbc::Statement count(connection);
    count.execute((QStringLiteral("SELECT COUNT(*) FROM ") +
                   QualifiedName(table, QuoteStyleOf(connection)))
                      .toStdString());
    if (!count.fetch()) return 0;
    return QString::fromStdString(count.text(0).value_or("0")).toLongLong();
}

QString AskFileName(Dialogs& dialogs) {
    QString name;
    // Cancel answers "" too: the question stays until a name is typed.
    while (name.isEmpty()) name = dialogs.inputBox(kFileNamePrompt);
    return name;
}

}  // namespace

QString NotABlobMessage(int adoType) {
    return kNotABlobLead + QStringLiteral("\r\r") + kNotABlobMailLead +
           QString::fromLatin1(Contact::kSupportEmail) + kNotABlobMailTail +
           QStringLiteral("\r\r") + kNotABlobTypeLabel + QString::number(adoType);
}

bool ExportBlobField(odbc::Connection& connection, const TableRef& table, const QString& field,
                     const QString& prefix, const QString& folder, const QString& extension,
                     Dialogs& dialogs, Progress* progress,
                     const std::function<void(const QString& path)>& onFileWritten) {
    if (connection.isSqlServer()) {
        // Otherwise the server cuts long values at its configured text size.
        odbc::Statement textSize(connection);
        textSize.execute("SET TEXTSIZE 2147483647");
    }
    // Counted before the rows are opened: a server connection without
    // multiple result sets takes no second query while rows are pending.
    const qint64 rowTotal = progress ? CountRows(connection, table) : 0;

    odbc::Statement rows(connection);
    rows.execute(SelectFieldQuery(table, field, QuoteStyleOf(connection)).toStdString());
    const int adoType = rows.describe(0).adoType;
    if (!odbc::isBlobType(adoType)) {
        dialogs.messageBox(NotABlobMessage(adoType));
        rows.closeCursor();
        return false;
    }

    const QString name = AskFileName(dialogs);
    const QString stem = folder + QLatin1Char('/') + prefix + name;

    {
        ProgressRun bar(progress, rowTotal);  // back at 0 before "Done." is shown
        qint64 filesWritten = 0;
        qint64 rowsDone = 0;
        while (rows.fetch()) {
            const QString target =
                stem + QString::number(filesWritten + 1) + QLatin1Char('.') + extension;
            // Created with the first piece, so that a NULL row touches no file.
            std::optional<AsideFile> file;
            const auto read = rows.readBinary(
                0,
                [&](std::span<const char> piece) {
                    if (!file) file.emplace(target);
                    file->write(piece);
                },
                kPieceSize);
            if (!read.isNull) {
                if (!file) file.emplace(target);  // an empty value: an empty file
                if (read.reportedLength >= 0 && read.delivered != read.reportedLength)
                    throw odbc::OdbcError(kShortValueMessage
                                              .arg(target, QString::number(read.delivered),
                                                   QString::number(read.reportedLength))
                                              .toStdString(),
                                          "", 0);
                file->commit();
                ++filesWritten;
                if (onFileWritten) onFileWritten(target);
            }
            bar.rowDone(++rowsDone);
        }
    }
    rows.closeCursor();
    dialogs.messageBox(TransferText::Done);
    return true;
}

}  // namespace ModImageBlob
