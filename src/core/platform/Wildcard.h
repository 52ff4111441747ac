#pragma once

#include <QString>

namespace platform {

// The file-name patterns of the program's folder listings: "*" stands
// for any run of characters, "?" for one, letter case does not matter, and
// "*.*" matches every name, also one without a dot.
bool wildcardMatch(const QString& pattern, const QString& name);

bool hasWildcard(const QString& text);

}  // namespace platform
