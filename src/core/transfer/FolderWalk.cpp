#include "core/transfer/FolderWalk.h"

#include <QSet>

#include "core/platform/FileError.h"
#include "core/platform/FileSystem.h"
#include "core/platform/Wildcard.h"

namespace transfer {

namespace {

using platform::FolderEntry;
using platform::PathKind;

// True for a real folder, never for a symbolic link to one: the walk must
// not descend through links, or a link pointing back up the tree would make
// it endless.
bool isFolderNotLink(const FolderEntry& entry, const QByteArray& fullPath) {
    if (entry.kind != FolderEntry::Kind::Unknown) return entry.kind == FolderEntry::Kind::Folder;
    return platform::kindOfLink(fullPath) == PathKind::Folder;  // Missing: removed since listed
}

// True for a folder or a symbolic link to one; those are not files to upload.
bool isFolderOrLinkToOne(const FolderEntry& entry, const QByteArray& fullPath) {
    if (entry.kind == FolderEntry::Kind::Folder) return true;
    if (entry.kind != FolderEntry::Kind::Unknown && entry.kind != FolderEntry::Kind::Link)
        return false;
    // A dangling link is no folder; the upload itself will refuse it.
    try {
        return platform::kindOf(fullPath) == PathKind::Folder;
    } catch (const std::exception&) {
        return false;
    }
}

void yieldIfAsked(const std::function<void()>& yield) {
    if (yield) yield();
}

// A walk entry ("…/") as the folder it names; the root keeps its only "/".
QByteArray folderOf(const QByteArray& entry) {
    return entry == "/" || !entry.endsWith('/') ? entry : entry.chopped(1);
}

// The direct subfolders of each entry, in order, as entries ending in "/".
// A folder that cannot be listed goes to `unreadable` (or is thrown without
// one); the other entries are listed all the same.
QList<QByteArray> subfoldersOf(const QList<QByteArray>& entries, const std::function<void()>& yield,
                               const UnreadableFolder& unreadable) {
    QList<QByteArray> found;
    for (const QByteArray& entry : entries) {
        const QByteArray folder = folderOf(entry);
        try {
            platform::FolderListing listing(folder);
            yieldIfAsked(yield);
            FolderEntry item;
            while (listing.next(item)) {
                yieldIfAsked(yield);
                // Hidden folders (also "." and "..") are not walked. Any other
                // name is taken as the bytes it is.
                if (item.isHidden()) continue;
                const QByteArray path = entry + item.name;
                bool isFolder = false;
                try {
                    isFolder = isFolderNotLink(item, path);
                } catch (const platform::FileError& error) {
                    if (!unreadable) throw;
                    unreadable(path, error);
                    continue;
                }
                if (isFolder) found.append(path + '/');
            }
        } catch (const platform::FileError& error) {
            if (!unreadable) throw;
            // What was listed before a failed read is kept: those folders
            // are real, and the report tells this one is incomplete.
            unreadable(folder, error);
        }
    }
    return found;
}

}  // namespace

QByteArray joinPath(const QByteArray& folder, const QByteArray& name) {
    QByteArray joined = folder + '/' + name;
    if (joined.startsWith("//")) joined.remove(0, 1);
    return joined;
}

void collectSubfolders(QList<QByteArray>& folders, bool recurse, const std::function<void()>& yield,
                       const UnreadableFolder& unreadable) {
    // Every level is gathered before anything is appended, so a failure
    // thrown at any depth leaves the caller's collection untouched.
    QList<QByteArray> gathered;
    QList<QByteArray> level = subfoldersOf(folders, yield, unreadable);
    while (!level.isEmpty()) {
        gathered += level;
        if (!recurse) break;
        level = subfoldersOf(level, yield, unreadable);
    }
    for (qsizetype i = 0; i < gathered.size(); ++i) yieldIfAsked(yield);
    folders += gathered;
}

QList<QByteArray> listFolderFiles(const QByteArray& folder, const QString& pattern) {
    const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
    platform::FolderListing listing(prefix);
    QList<QByteArray> names;
    FolderEntry item;
    while (listing.next(item)) {
        if (item.isDotOrDotDot()) continue;
        if (!platform::wildcardMatch(pattern, item.name)) continue;
        if (isFolderOrLinkToOne(item, prefix + item.name)) continue;
        names.append(item.name);
    }
    return names;
}

QList<QByteArray> gatherFolderFiles(const QByteArray& chosenFolder, const QString& extension,
                                    const std::function<void()>& yield,
                                    const WalkFailureReport& reportFailure) {
    // "tree/" and "tree" walk the same, giving "tree/a.txt", never "tree//a.txt".
    QByteArray chosen = chosenFolder;
    while (chosen.size() > 1 && chosen.endsWith('/')) chosen.chop(1);
    QList<QByteArray> folders{joinPath(chosen, QByteArray())};

    // A folder the walk could not list is reported once and not listed again.
    QSet<QByteArray> unreadable;
    UnreadableFolder onUnreadable;
    if (reportFailure)
        onUnreadable = [&](const QByteArray& folder, const std::exception& error) {
            unreadable.insert(folder);
            reportFailure(WalkStage::CollectingSubfolders, folder, error);
        };
    collectSubfolders(folders, /*recurse=*/true, yield, onUnreadable);

    const QString pattern = QStringLiteral("*.") + extension;
    QList<QByteArray> paths;
    for (const QByteArray& entry : std::as_const(folders)) {
        const QByteArray folder = folderOf(entry);
        if (unreadable.contains(folder)) continue;
        QList<QByteArray> names;
        try {
            names = listFolderFiles(folder, pattern);
        } catch (const platform::FileError& error) {
            if (!reportFailure) throw;
            reportFailure(WalkStage::ListingFiles, folder, error);
            continue;
        }
        for (const QByteArray& name : std::as_const(names)) {
            if (name.startsWith('~')) continue;
            paths.append(joinPath(folder, name));
        }
    }
    return paths;
}

}  // namespace transfer
