#include "upload/FolderWalk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QFile>
#include <cerrno>
#include <memory>

#include "platform/FileError.h"
#include "platform/Wildcard.h"

namespace AddFolder {

namespace {

using DirHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

DirHandle openFolder(const QString& folder) {
    DirHandle dir(::opendir(QFile::encodeName(folder).constData()), &::closedir);
    if (!dir) throw FileError::fromErrno(errno, folder.toStdString());
    return dir;
}

// The next entry of a listing, or nullptr at its end. A failing read throws
// instead of looking like the end, so a folder is never passed up half-listed.
dirent* nextEntry(DIR* dir, const QString& folder) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry && errno != 0) throw FileError::fromErrno(errno, folder.toStdString());
    return entry;
}

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// True for a real folder, never for a symbolic link to one: the walk must
// not descend through links, or a link pointing back up the tree would make
// it endless.
bool isFolderNotLink(const dirent* entry, const QString& fullPath) {
    if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
    struct stat info;
    if (::lstat(QFile::encodeName(fullPath).constData(), &info) != 0) {
        if (errno == ENOENT) return false;  // removed since it was listed
        throw FileError::fromErrno(errno, fullPath.toStdString());
    }
    return S_ISDIR(info.st_mode);
}

// True for a folder or a symbolic link to one; those are not files to upload.
bool isFolderOrLinkToOne(const dirent* entry, const QString& fullPath) {
    if (entry->d_type == DT_DIR) return true;
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) return false;
    struct stat info;
    // A dangling link is no folder; the upload itself will refuse it.
    return ::stat(QFile::encodeName(fullPath).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

void yieldIfAsked(const std::function<void()>& yield) {
    if (yield) yield();
}

// The direct subfolders of each entry, in order, as entries ending in "/".
QStringList subfoldersOf(const QStringList& entries, const std::function<void()>& yield) {
    QStringList found;
    for (const QString& entry : entries) {
        const DirHandle dir = openFolder(entry);
        yieldIfAsked(yield);
        while (const dirent* item = nextEntry(dir.get(), entry)) {
            yieldIfAsked(yield);
            // Hidden folders (also "." and "..") and names holding "?" are not walked.
            if (item->d_name[0] == '.') continue;
            const QString name = QFile::decodeName(item->d_name);
            if (name.contains(QLatin1Char('?'))) continue;
            // A name that is not valid in the system's encoding does not come
            // back from text unchanged; its folder could not be opened by the
            // path built from it, and one such folder must not end the walk.
            if (QFile::encodeName(name) != QByteArrayView(item->d_name)) continue;
            const QString path = entry + name;
            if (isFolderNotLink(item, path)) found.append(path + QLatin1Char('/'));
        }
    }
    return found;
}

}  // namespace

QString JoinPath(const QString& folder, const QString& name) {
    QString joined = folder + QLatin1Char('/') + name;
    if (joined.startsWith(QLatin1String("//"))) joined.remove(0, 1);
    return joined;
}

void CollectSubfolders(QStringList& folders, bool recurse, const std::function<void()>& yield) {
    // Every level is gathered before anything is appended, so a failure at
    // any depth leaves the caller's collection untouched.
    QStringList gathered;
    QStringList level = subfoldersOf(folders, yield);
    while (!level.isEmpty()) {
        gathered += level;
        if (!recurse) break;
        level = subfoldersOf(level, yield);
    }
    for (qsizetype i = 0; i < gathered.size(); ++i) yieldIfAsked(yield);
    folders += gathered;
}

QStringList ListFolderFiles(const QString& folder, const QString& pattern) {
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const DirHandle dir = openFolder(prefix);
    QStringList names;
    while (const dirent* item = nextEntry(dir.get(), prefix)) {
        if (isDotOrDotDot(item->d_name)) continue;
        const QString name = QFile::decodeName(item->d_name);
        if (!WildcardMatch(pattern, name)) continue;
        if (isFolderOrLinkToOne(item, prefix + name)) continue;
        names.append(name);
    }
    return names;
}

QStringList GatherFolderFiles(const QString& chosenFolder, const QString& extension,
                              const std::function<void()>& yield,
                              const WalkFailureReport& reportFailure) {
    QStringList folders{JoinPath(chosenFolder, QString())};
    try {
        CollectSubfolders(folders, /*recurse=*/true, yield);
    } catch (const std::exception& error) {
        if (!reportFailure) throw;
        reportFailure(WalkStage::CollectingSubfolders, chosenFolder, error);
    }

    const QString pattern = QStringLiteral("*.") + extension;
    QStringList paths;
    for (const QString& entry : std::as_const(folders)) {
        // The entry without its trailing "/"; the root keeps its only one.
        const QString folder = entry == QLatin1String("/") ? entry : entry.chopped(1);
        QStringList names;
        try {
            names = ListFolderFiles(folder, pattern);
        } catch (const std::exception& error) {
            if (!reportFailure) throw;
            reportFailure(WalkStage::ListingFiles, folder, error);
            continue;
        }
        for (const QString& name : std::as_const(names)) {
            if (name.startsWith(QLatin1Char('~'))) continue;
            paths.append(JoinPath(folder, name));
        }
    }
    return paths;
}

}  // namespace AddFolder
