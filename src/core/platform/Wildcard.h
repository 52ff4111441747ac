#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// The file-name patterns of the program's folder listings: "*" stands
// for any run of characters, "?" for one, letter case does not matter, and
// "*.*" matches every name, also one without a dot. Only the pattern is
// read for wildcards: a "?", "*" or "[" in a name is just that character.
bool wildcardMatch(const QString& pattern, const QString& name);

// The same for a name as the file system holds it. Valid UTF-8 is matched
// character by character; a byte that is not valid UTF-8 counts as one
// character that only "?" and "*" match.
bool wildcardMatch(const QString& pattern, const QByteArray& name);

bool hasWildcard(const QString& text);

}  // namespace platform
