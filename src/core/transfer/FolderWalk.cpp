#include "core/transfer/FolderWalk.h"

#include <QFile>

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

// The direct subfolders of each entry, in order, as entries ending in "/".
QStringList subfoldersOf(const QStringList& entries, const std::function<void()>& yield) {
    QStringList found;
    for (const QString& entry : entries) {
        const QByteArray nativeEntry = QFile::encodeName(entry);
        platform::FolderListing listing(nativeEntry);
        yieldIfAsked(yield);
        FolderEntry item;
        while (listing.next(item)) {
            yieldIfAsked(yield);
            // Hidden folders (also "." and "..") and names holding "?" are not walked.
            if (item.isHidden()) continue;
            const QString name = QFile::decodeName(item.name);
            if (name.contains(QLatin1Char('?'))) continue;
            // A name that is not valid in the system's encoding does not come
            // back from text unchanged; its folder could not be opened by the
            // path built from it, and one such folder must not end the walk.
            if (QFile::encodeName(name) != item.name) continue;
            if (isFolderNotLink(item, nativeEntry + item.name))
                found.append(entry + name + QLatin1Char('/'));
        }
    }
    return found;
}

}  // namespace

QString joinPath(const QString& folder, const QString& name) {
    QString joined = folder + QLatin1Char('/') + name;
    if (joined.startsWith(QLatin1String("//"))) joined.remove(0, 1);
    return joined;
}

void collectSubfolders(QStringList& folders, bool recurse, const std::function<void()>& yield) {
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

QStringList listFolderFiles(const QString& folder, const QString& pattern) {
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const QByteArray nativePrefix = QFile::encodeName(prefix);
    platform::FolderListing listing(nativePrefix);
    QStringList names;
    FolderEntry item;
    while (listing.next(item)) {
        if (item.isDotOrDotDot()) continue;
        const QString name = QFile::decodeName(item.name);
        if (!platform::wildcardMatch(pattern, name)) continue;
        if (isFolderOrLinkToOne(item, nativePrefix + item.name)) continue;
        names.append(name);
    }
    return names;
}

QStringList gatherFolderFiles(const QString& chosenFolder, const QString& extension,
                              const std::function<void()>& yield,
                              const WalkFailureReport& reportFailure) {
    QStringList folders{joinPath(chosenFolder, QString())};
    try {
        collectSubfolders(folders, /*recurse=*/true, yield);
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
            names = listFolderFiles(folder, pattern);
        } catch (const std::exception& error) {
            if (!reportFailure) throw;
            reportFailure(WalkStage::ListingFiles, folder, error);
            continue;
        }
        for (const QString& name : std::as_const(names)) {
            if (name.startsWith(QLatin1Char('~'))) continue;
            paths.append(joinPath(folder, name));
        }
    }
    return paths;
}

}  // namespace transfer
