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

// What a listed entry is, without following a link; a file system that
// tells no kinds in its listing is asked. An entry that cannot be looked at
// is listed as it is: the upload itself will say why it cannot be read.
FolderEntry::Kind kindNotFollowing(const FolderEntry& entry, const QByteArray& fullPath) {
    if (entry.kind != FolderEntry::Kind::Unknown) return entry.kind;
    PathKind kind = PathKind::Other;
    try {
        kind = platform::kindOfLink(fullPath);
    } catch (const std::exception&) {
    }
    switch (kind) {
        case PathKind::Folder:
            return FolderEntry::Kind::Folder;
        case PathKind::RegularFile:
            return FolderEntry::Kind::File;
        case PathKind::Link:
            return FolderEntry::Kind::Link;
        default:
            return FolderEntry::Kind::Other;  // Missing: removed since listed
    }
}

// True for a link the walk would have taken had it been what it leads to:
// one whose name matches, or one to a folder that would have been walked.
bool wouldHaveTaken(const FolderEntry& link, const QByteArray& fullPath, bool matches) {
    if (matches) return true;
    if (link.isHidden()) return false;
    try {
        return platform::kindOf(fullPath) == PathKind::Folder;
    } catch (const std::exception&) {
        return false;  // a link that leads nowhere leads to no folder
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

QList<QByteArray> listFolderFiles(const QByteArray& folder, const QString& pattern,
                                  qsizetype* linksNotFollowed) {
    const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
    platform::FolderListing listing(prefix);
    QList<QByteArray> names;
    FolderEntry item;
    while (listing.next(item)) {
        if (item.isDotOrDotDot()) continue;
        const bool matches = platform::wildcardMatch(pattern, item.name);
        // The kind is asked for only when it matters: most names do not match.
        if (!matches && item.kind != FolderEntry::Kind::Link &&
            item.kind != FolderEntry::Kind::Unknown)
            continue;
        const QByteArray path = prefix + item.name;
        const FolderEntry::Kind kind = kindNotFollowing(item, path);
        // A link is never followed: it may lead anywhere, a private key
        // outside the tree included.
        if (kind == FolderEntry::Kind::Link) {
            if (linksNotFollowed && wouldHaveTaken(item, path, matches)) ++*linksNotFollowed;
            continue;
        }
        if (matches && kind != FolderEntry::Kind::Folder) names.append(item.name);
    }
    return names;
}

QByteArray pathBelow(const QByteArray& chosenFolder, const QByteArray& path) {
    QByteArray chosen = chosenFolder;
    while (chosen.size() > 1 && chosen.endsWith('/')) chosen.chop(1);
    const QByteArray head = joinPath(chosen, QByteArray());
    return path.startsWith(head) ? path.mid(head.size()) : path;
}

QList<QByteArray> gatherFolderFiles(const QByteArray& chosenFolder, const QString& extension,
                                    const std::function<void()>& yield,
                                    const WalkFailureReport& reportFailure,
                                    qsizetype* linksNotFollowed) {
    if (linksNotFollowed) *linksNotFollowed = 0;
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
            names = listFolderFiles(folder, pattern, linksNotFollowed);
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

QString linksNotFollowedText(qsizetype count) {
    return count == 1 ? QStringLiteral("1 link was not followed.")
                      : QStringLiteral("%1 links were not followed.").arg(count);
}

}  // namespace transfer
