#include "core/transfer/FolderWalk.h"

#include <cerrno>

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

// What the entry at `fullPath` is, without following a link. Throws
// platform::FileError when it cannot be looked at; one removed since it was
// listed is Other.
FolderEntry::Kind kindNotFollowing(const QByteArray& fullPath) {
    switch (platform::kindOfLink(fullPath)) {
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

// What a listed entry is, without following a link; a file system that
// tells no kinds in its listing is asked. An entry that cannot be looked at
// is listed as it is: the upload itself will say why it cannot be read.
FolderEntry::Kind kindNotFollowing(const FolderEntry& entry, const QByteArray& fullPath) {
    if (entry.kind != FolderEntry::Kind::Unknown) return entry.kind;
    try {
        return kindNotFollowing(fullPath);
    } catch (const std::exception&) {
        return FolderEntry::Kind::Other;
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

// Told of a folder of the walk that could not be listed (or of an entry
// whose kind could not be told); throws the error when nobody listens.
using ListingFailure = std::function<void(WalkStage stage, const QByteArray& folder,
                                          const platform::FileError& error)>;

// Lists one folder of gatherFolderFiles' walk (`entry` ends in "/"): the
// paths of its files matching `pattern` go to `paths`, its subfolders to
// `subfolders`, in listing order. A folder that cannot be listed gives no
// files; the subfolders met before a failed read are kept. One the walk
// found in its parent's listing and that is gone by its turn was changed
// meanwhile (ListingFiles); any other failure is CollectingSubfolders.
// What `walked` needs besides each file: the chosen folder as the upload
// opens it, with its identity, and how long its entry is.
struct WalkRoot {
    WalkedFiles* walked = nullptr;
    platform::ReadOnlyFile::Beneath folder;
    qsizetype entryLength = 0;
};

void walkFolder(const QByteArray& entry, bool foundByTheWalk, const QString& pattern,
                const std::function<void()>& yield, const ListingFailure& failed,
                QList<QByteArray>& paths, QList<QByteArray>& subfolders,
                qsizetype* linksNotFollowed, WalkRoot& root) {
    const QByteArray folder = folderOf(entry);
    yieldIfAsked(yield);
    QList<QByteArray> files;
    try {
        platform::FolderListing listing(folder);
        if (root.walked && !foundByTheWalk) root.folder.folderIdentity = listing.identity();
        FolderEntry item;
        while (listing.next(item)) {
            if (item.isDotOrDotDot()) continue;
            yieldIfAsked(yield);
            const QByteArray path = entry + item.name;
            FolderEntry::Kind kind = item.kind;
            if (kind == FolderEntry::Kind::Unknown) {
                // A file system that tells no kinds in its listing is asked;
                // an entry that cannot be looked at is taken as it is: the
                // upload itself will say why it cannot be read.
                try {
                    kind = kindNotFollowing(path);
                } catch (const platform::FileError& error) {
                    kind = FolderEntry::Kind::Other;
                    if (!item.isHidden()) failed(WalkStage::CollectingSubfolders, path, error);
                }
            }
            // Hidden folders are not walked.
            if (kind == FolderEntry::Kind::Folder) {
                if (!item.isHidden()) subfolders.append(path + '/');
                continue;
            }
            const bool matches = platform::wildcardMatch(pattern, item.name);
            // A link is never followed: it may lead anywhere, a private key
            // outside the tree included.
            if (kind == FolderEntry::Kind::Link) {
                if (linksNotFollowed && wouldHaveTaken(item, path, matches)) ++*linksNotFollowed;
                continue;
            }
            if (!matches || item.name.startsWith('~')) continue;
            if (root.walked) {
                platform::ReadOnlyFile::Beneath seen = root.folder;
                seen.below = path.mid(root.entryLength);
                try {
                    seen.identity = listing.identityOf(item.name);
                } catch (const platform::FileError& error) {
                    failed(WalkStage::ListingFiles, path, error);
                    continue;
                }
                root.walked->insert(path, seen);
            }
            files.append(path);
        }
    } catch (const platform::FileError& error) {
        const bool gone =
            foundByTheWalk && (error.errorNumber() == ENOENT || error.errorNumber() == ENOTDIR);
        failed(gone ? WalkStage::ListingFiles : WalkStage::CollectingSubfolders, folder, error);
        return;
    }
    paths += files;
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
                                    qsizetype* linksNotFollowed, WalkedFiles* walked) {
    if (linksNotFollowed) *linksNotFollowed = 0;
    // "tree/" and "tree" walk the same, giving "tree/a.txt", never "tree//a.txt".
    QByteArray chosen = chosenFolder;
    while (chosen.size() > 1 && chosen.endsWith('/')) chosen.chop(1);
    const QString pattern = QStringLiteral("*.") + extension;
    const ListingFailure failed = [&](WalkStage stage, const QByteArray& folder,
                                      const platform::FileError& error) {
        if (!reportFailure) throw error;
        reportFailure(stage, folder, error);
    };
    // Level by level, each folder listed once: its files taken and its
    // subfolders kept for the next level as the entries come.
    QList<QByteArray> paths;
    QList<QByteArray> level{joinPath(chosen, QByteArray())};
    WalkRoot root{walked, {chosen, {}, {}, {}}, level.first().size()};
    for (bool chosenLevel = true; !level.isEmpty(); chosenLevel = false) {
        QList<QByteArray> next;
        for (const QByteArray& entry : std::as_const(level))
            walkFolder(entry, !chosenLevel, pattern, yield, failed, paths, next, linksNotFollowed,
                       root);
        level = std::move(next);
    }
    return paths;
}

QString linksNotFollowedText(qsizetype count) {
    return count == 1 ? QStringLiteral("1 link was not followed.")
                      : QStringLiteral("%1 links were not followed.").arg(count);
}

}  // namespace transfer
