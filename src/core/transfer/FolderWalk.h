#pragma once

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

namespace transfer {

// Gathering the files of a folder tree for the upload list.
//
// On this system a hidden entry is one whose name starts with "."; hidden
// folders are not walked, hidden files are listed. Names are matched with
// platform::wildcardMatch: "*" and "?" regardless of letter case, "*.*" matching every
// name. Nothing is sorted: entries come in the file system's listing order.
// folder + "/" + name. A doubled "/" right after the root collapses to one,
// so the root folder "/" gives "/name", never "//name".
QString joinPath(const QString& folder, const QString& name);

// Appends every subfolder of the given folders, breadth-first, level by level (each level gathered
// completely before it is appended), as paths ending in "/".
//
// Each given entry must end in "/". Hidden folders, folders whose name holds
// a "?" or is not valid in the system's encoding, and symbolic links to
// folders are not walked. Without `recurse` only
// the direct subfolders are appended. `yield` (may be empty) runs once per
// folder listed, once per entry met and once per folder appended. A failure
// (platform::FileError with the system's message) leaves `folders` exactly as it was.
void collectSubfolders(QStringList& folders, bool recurse, const std::function<void()>& yield);

// Names (not paths) of the files in `folder` matching `pattern` (platform::wildcardMatch), hidden
// files included, folders excluded, in listing order.
//
// `folder` may end in "/" or not. A symbolic link to a folder counts as a
// folder. Throws platform::FileError when the folder cannot be listed.
QStringList listFolderFiles(const QString& folder, const QString& pattern);

// Which part of gatherFolderFiles failed: the walk for subfolders (after which
// only the chosen folder's own files are gathered), or the listing of one folder's
// files (after which that folder is passed over).
enum class WalkStage { CollectingSubfolders, ListingFiles };
using WalkFailureReport =
    std::function<void(WalkStage stage, const QString& folder, const std::exception& error)>;

// The whole walk behind " Add All Files In Folder": the paths to append to the upload list, for the
// chosen folder and the extension answer (pattern "*." + answer): the chosen folder's files first,
// then level by level; names beginning with "~" skipped; a doubled "/" right after the root
// collapses to one (choosing "/" must never give "//").
//
// A failure is handed to `reportFailure` with the stage and folder it
// happened in, and the gathering goes on with what can still be listed, so
// the caller reports it and still appends the rest. Without `reportFailure`
// the first failure is thrown and nothing is returned.
QStringList gatherFolderFiles(const QString& chosenFolder, const QString& extension,
                              const std::function<void()>& yield,
                              const WalkFailureReport& reportFailure = {});

}  // namespace transfer
