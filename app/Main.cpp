/*
 * Provides file-system checks built on POSIX stat and opendir, the desktop folder path, the
 * geometry for centring a window, and a one-in-a-hundred chance to open the home page. FileExists
 * and FolderExists report any stat failure as false. FileFound tells a missing path (ENOENT or
 * ENOTDIR) apart from other errors, which it raises as FileError. FileFound also takes wildcards
 * in its last part through HasWildcard and WildcardMatch.
 */
#include "app/Main.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTime>

#include <cerrno>
#include <memory>
#include <stdexcept>

#include "app/Contact.h"
#include "platform/FileError.h"
#include "platform/Shell.h"
#include "platform/Wildcard.h"

namespace Main {

namespace {

// Both errno values mean the path or one of its parents is absent. Any other errno is treated as a
// real error.
bool isMissing(int errorNumber) { return errorNumber == ENOENT || errorNumber == ENOTDIR; }

bool isNormalFile(const QString& fullPath, const QString& name) {
    if (name.startsWith(QLatin1Char('.'))) return false;  // hidden
    struct stat info;
    // stat follows symbolic links, so a link to a regular file counts as a normal file.
    if (::stat(QFile::encodeName(fullPath).constData(), &info) != 0) return false;
    return S_ISREG(info.st_mode);
}

}  // namespace

QString GetDesktopFolder() {
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty()) throw std::invalid_argument("Invalid procedure call or argument");
    while (desktop.size() > 1 && desktop.endsWith(QLatin1Char('/'))) desktop.chop(1);
    // Trailing slashes are trimmed first, then exactly one is added: "/home/u/Desktop//" gives
    // "/home/u/Desktop/". A bare "/" is kept as "/".
    if (!desktop.endsWith(QLatin1Char('/'))) desktop += QLatin1Char('/');
    return desktop;
}

bool FileExists(const QString& path) {
    if (path.isEmpty() || path.endsWith(QLatin1Char('/'))) return false;
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

bool FolderExists(const QString& path) {
    if (path.isEmpty()) return false;
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode);
}

bool FileFound(const QString& path) {
    if (path.isEmpty() || path.endsWith(QLatin1Char('/'))) return false;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : path.left(slash));
    const QString name = path.mid(slash + 1);

    if (!HasWildcard(name)) {
        struct stat info;
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
            if (isMissing(errno)) return false;
            throw FileError::fromErrno(errno, path.toStdString());
        }
        // A path without wildcards is checked directly. A folder, a device or a name starting with
        // "." gives false.
        return S_ISREG(info.st_mode) && !name.startsWith(QLatin1Char('.'));
    }

    const QByteArray nativeFolder = QFile::encodeName(folder);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(nativeFolder.constData()), &::closedir);
    if (!dir) {
        if (isMissing(errno)) return false;
        throw FileError::fromErrno(errno, folder.toStdString());
    }
    // Entries are read in directory order, and the first matching normal file ends the search. "."
    // and ".." are rejected by isNormalFile as hidden.
    while (dirent* entry = ::readdir(dir.get())) {
        const QString entryName = QFile::decodeName(entry->d_name);
        if (!WildcardMatch(name, entryName)) continue;
        if (isNormalFile(folder + QLatin1Char('/') + entryName, entryName)) return true;
    }
    return false;
}

QPointF CenteredPosition(const QSizeF& screen, const QSizeF& window) {
    // For a 1920-wide screen and an 800-wide window, x is (1920 − 800) / 2 = 560.
    return QPointF((screen.width() - window.width()) / 2.0,
                   (screen.height() - window.height()) / 2.0);
}

bool ShowHomePageAtRandom(Shell& shell, const std::function<double()>& draw) {
    double r = 0;
    if (draw) {
        r = draw();
    } else {
        // The seed is the time of day in milliseconds, after passing through a float.
        const float secondsSinceMidnight = QTime::currentTime().msecsSinceStartOfDay() / 1000.0f;
        QRandomGenerator generator(static_cast<quint32>(secondsSinceMidnight * 1000.0f));
        r = generator.generateDouble();
    }
    // Maps r in [0, 1) to 1–100: r = 0.065 gives 6 + 1 = 7 and opens the page, while r = 0.07
    // gives 8 and does not. Only r in [0.06, 0.07) hits.
    const int n = static_cast<int>(r * 100) + 1;
    if (n != 7) return false;
    shell.open(QString::fromUtf8(Contact::kHomePage));
    return true;
}

}  // namespace Main
