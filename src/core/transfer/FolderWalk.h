#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <exception>
#include <functional>

#include "core/platform/FileSystem.h"

namespace transfer {

// Gathering the files of a folder tree for the upload list.
//
// Paths and names are the bytes the file system holds, from the listing to
// the paths handed back: a name that is not valid text, or that holds "?",
// "*" or "[", is walked, matched and returned as it is. Show a path with
// platform::shownPath or QFile::decodeName; open it by its bytes.
//
// On this system a hidden entry is one whose name starts with "."; hidden
// folders are not walked, hidden files are listed. Names are matched with
// platform::wildcardMatch: "*" and "?" regardless of letter case, "*.*" matching every
// name. Nothing is sorted: entries come in the file system's listing order.

// folder + "/" + name. A doubled "/" right after the root collapses to one,
// so the root folder "/" gives "/name", never "//name".
QByteArray joinPath(const QByteArray& folder, const QByteArray& name);

// Told of a folder the walk could not list (or of an entry whose kind could
// not be told), with the system's message naming it.
using UnreadableFolder = std::function<void(const QByteArray& folder, const std::exception& error)>;

// Appends every subfolder of the given folders, breadth-first, level by level (each level gathered
// completely before it is appended), as paths ending in "/".
//
// Each given entry must end in "/". Hidden folders and symbolic links to
// folders are not walked. Without `recurse` only the direct subfolders are
// appended. `yield` (may be empty) runs once per folder listed, once per
// entry met and once per folder appended.
//
// A folder that cannot be listed is handed to `unreadable`, and the walk
// goes on with every other folder; nothing below that folder is appended.
// Without `unreadable` the first failure is thrown (platform::FileError with
// the system's message) and `folders` is left exactly as it was.
void collectSubfolders(QList<QByteArray>& folders, bool recurse, const std::function<void()>& yield,
                       const UnreadableFolder& unreadable = {});

// Names (not paths) of the files in `folder` matching `pattern` (platform::wildcardMatch), hidden
// files included, folders excluded, in listing order.
//
// `folder` may end in "/" or not. Symbolic links are never listed, whatever
// they lead to; `linksNotFollowed` (may be null) is increased by one for
// each link that would otherwise have been taken: one whose name matches,
// or one to a folder whose name is not hidden. Throws platform::FileError
// when the folder cannot be listed.
QList<QByteArray> listFolderFiles(const QByteArray& folder, const QString& pattern,
                                  qsizetype* linksNotFollowed = nullptr);

// The part of `path`, a path gatherFolderFiles gave for `chosenFolder`,
// below that folder: "sub/a.txt" for "tree/sub/a.txt" whether the folder was
// given as "tree", "tree/" or an absolute path that names it the same way.
QByteArray pathBelow(const QByteArray& chosenFolder, const QByteArray& path);

// What a walk saw of each file it gathered, by path: the upload opens the
// file beneath the chosen folder, and only if it is still the file listed
// (a link or another file put in its place since is refused).
using WalkedFiles = QHash<QByteArray, platform::ReadOnlyFile::Beneath>;

// Which part of gatherFolderFiles failed: the walk for subfolders (a folder
// that could not be listed: neither its files nor anything below it are
// gathered), or the listing of one folder's files (a folder gone or changed
// since the walk found it in its parent's listing: its files are passed
// over).
enum class WalkStage { CollectingSubfolders, ListingFiles };
using WalkFailureReport =
    std::function<void(WalkStage stage, const QByteArray& folder, const std::exception& error)>;

// The whole walk behind " Add All Files In Folder": the paths to append to the upload list, for the
// chosen folder and the extension answer (pattern "*." + answer): the chosen folder's files first,
// then level by level; names beginning with "~" skipped; a doubled "/" right after the root
// collapses to one (choosing "/" must never give "//").
//
// Each folder is listed once (its files and its subfolders from the same
// listing); `yield` (may be empty) runs before each folder's listing and
// once per entry met.
//
// Each folder that cannot be listed is handed to `reportFailure`, once,
// with the stage it failed in, and the gathering goes on with everything
// that can still be listed, so the caller reports each and still appends
// the rest. Without `reportFailure` the first failure is thrown and nothing
// is returned.
//
// Symbolic links are not followed, to files or to folders: a link in the
// tree may lead out of it. `linksNotFollowed` (may be null) is set to the
// number of links passed over (as listFolderFiles counts them), for the
// caller to report. `walked` (may be null) receives what was seen of each
// file gathered; a file whose identity cannot be had is not gathered, and
// its error goes to `reportFailure` as ListingFiles.
QList<QByteArray> gatherFolderFiles(const QByteArray& chosenFolder, const QString& extension,
                                    const std::function<void()>& yield,
                                    const WalkFailureReport& reportFailure = {},
                                    qsizetype* linksNotFollowed = nullptr,
                                    WalkedFiles* walked = nullptr);

// The report of the links a walk passed over: "1 link was not followed." or
// "<count> links were not followed."
QString linksNotFollowedText(qsizetype count);

}  // namespace transfer
