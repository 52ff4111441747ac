#pragma once

#include <QString>

namespace platform {

// Path routines the windows, the engines and quorvale-cli share.

// The desktop folder followed by exactly one "/". Throws std::invalid_argument
// when the desktop folder cannot be determined.
QString desktopFolder();

// The path without trailing "/"s; the root keeps its only one.
QString withoutTrailingSlash(QString path);

// True when the path names something that exists (a file, also a hidden
// one, or a folder). "", a missing path and a path ending in "/" are false.
// Never throws.
bool fileExists(const QString& path);

// True when the path names an existing folder (also a hidden one, also
// written with a trailing "/"). Never throws.
bool folderExists(const QString& path);

// True when the path, whose last part may hold wildcards, names at least one
// normal file: a regular file that is not hidden. Folders and hidden files do
// not count; a path ending in "/" is false. A folder that exists but cannot
// be read raises FileError.
bool fileFound(const QString& path);

// A message's "\r" paragraph breaks (alone or before "\n") as the "\n" line
// breaks of a dialog box or a terminal.
QString withLineBreaks(QString text);

}  // namespace platform
