#pragma once

#include <QByteArray>
#include <QString>
#include <string>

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

// True when the path, taken as the bytes it is (a "?" or "*" in it is part
// of a name, never a pattern), names a normal file, as fileFound says it.
// This is the check for a file someone listed: a file named "a?.txt" is
// that file and no other. Raises FileError as fileFound does.
bool isNormalFile(const QByteArray& path);
// The name half of that check, with no look at the disk: the path's last
// part is not empty and not hidden (a path ending in "/" names no file).
bool hasNormalFileName(const QByteArray& path);

// The characters of a file name as the file system holds it: each character
// of valid UTF-8 as its code point, each byte that is no part of valid UTF-8
// as kUndecodableByte plus the byte. Those lie beyond Unicode, so no
// character of a text ever equals one.
inline constexpr char32_t kUndecodableByte = 0x110000;
std::u32string nameCharacters(const QByteArray& name);

// A path as one line of text that tells its bytes exactly and is safe on a
// terminal: valid UTF-8 as it is, except a backslash shown as \\, a newline
// as \n, a carriage return as \r, a tab as \t, and any other control
// character (C0, DEL, C1), bidirectional control (U+202A-U+202E,
// U+2066-U+2069) or byte that is not valid UTF-8 as \xHH for each of its
// bytes (two hexadecimal digits). A plain path comes out unchanged.
QString shownPath(const QByteArray& path);
// Text from outside the program (a table or field name, a key, a message)
// made safe for a terminal: every character that shownPath escapes is
// escaped as there, except that a backslash stays single. So it is one line
// with nothing a terminal would act on, and text shown so once (a path within
// a message) comes out the same when shown so again.
QString shownText(const QString& text);
// A message from outside the program (a database's or driver's, the
// system's) as shownText shows it, but with its line breaks ("\r" as
// withLineBreaks turns it) kept as lines.
QString shownMessage(const QString& message);
// True for a plain path (printable ASCII, no backslash): shown as its bytes.
bool isShownAsIs(const QByteArray& path);

// A message's "\r" paragraph breaks (alone or before "\n") as the "\n" line
// breaks of a dialog box or a terminal.
QString withLineBreaks(QString text);

}  // namespace platform
