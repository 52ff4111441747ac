#include "core/platform/Paths.h"

#include <QFile>
#include <QStandardPaths>
#include <stdexcept>

#include "core/platform/FileSystem.h"
#include "core/platform/Wildcard.h"

namespace platform {

QString desktopFolder() {
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty()) throw std::invalid_argument("Invalid procedure call or argument");
    desktop = withoutTrailingSlash(desktop);
    if (!desktop.endsWith(QLatin1Char('/'))) desktop += QLatin1Char('/');
    return desktop;
}

QString withoutTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

bool fileExists(const QString& path) {
    if (path.isEmpty() || path.endsWith(QLatin1Char('/'))) return false;
    try {
        return kindOf(QFile::encodeName(path)) != PathKind::Missing;
    } catch (const std::exception&) {
        return false;
    }
}

bool folderExists(const QString& path) {
    if (path.isEmpty()) return false;
    try {
        return kindOf(QFile::encodeName(path)) == PathKind::Folder;
    } catch (const std::exception&) {
        return false;
    }
}

bool fileFound(const QString& path) {
    if (path.isEmpty() || path.endsWith(QLatin1Char('/'))) return false;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder =
        slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : path.left(slash));
    const QString name = path.mid(slash + 1);
    const auto isNormalFile = [](const QString& entryName, PathKind kind) {
        return kind == PathKind::RegularFile && !entryName.startsWith(QLatin1Char('.'));
    };

    if (!hasWildcard(name)) return isNormalFile(name, kindOf(QFile::encodeName(path)));

    const QByteArray nativeFolder = QFile::encodeName(folder);
    if (kindOf(nativeFolder) != PathKind::Folder) return false;
    FolderListing listing(nativeFolder);
    FolderEntry entry;
    while (listing.next(entry)) {
        const QString entryName = QFile::decodeName(entry.name);
        if (!wildcardMatch(name, entryName)) continue;
        PathKind kind = PathKind::Missing;
        try {
            kind = kindOf(nativeFolder + '/' + entry.name);
        } catch (const std::exception&) {
            continue;  // an entry that cannot be looked at is no normal file
        }
        if (isNormalFile(entryName, kind)) return true;
    }
    return false;
}

QString withLineBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

}  // namespace platform
