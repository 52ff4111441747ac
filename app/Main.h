#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <functional>

class Shell;

// Small routines the windows share. The ones that need a window are in
// WindowHelpers.h.
namespace Main {

// The desktop folder followed by exactly one "/". Throws std::invalid_argument
// when the desktop folder cannot be determined.
QString GetDesktopFolder();

// True when the path names something that exists (a file, also a hidden
// one, or a folder). "", a missing path and a path ending in "/" are false.
// Never throws.
bool FileExists(const QString& path);

// True when the path names an existing folder (also a hidden one, also
// written with a trailing "/"). Never throws.
bool FolderExists(const QString& path);

// True when the path, whose last part may hold wildcards, names at least one
// normal file: a regular file that is not hidden. Folders and hidden files do
// not count; a path ending in "/" is false. A folder that exists but cannot
// be read raises FileError.
bool FileFound(const QString& path);

// Where a window of `window` size lands when centred on a screen of `screen`
// size: ordinary division, no clamping (a larger window gets a negative place).
QPointF CenteredPosition(const QSizeF& screen, const QSizeF& window);

// One start in a hundred opens the maker's home page. `draw` gives a number
// in [0, 1); by default a generator seeded from the time of day. Returns
// true when the page was handed to the shell.
bool ShowHomePageAtRandom(Shell& shell, const std::function<double()>& draw = {});

}  // namespace Main
