#pragma once

#include <QString>

// The file-name patterns of the original's directory listings: "*" stands
// for any run of characters, "?" for one, letter case does not matter, and
// "*.*" matches every name, also one without a dot.
bool WildcardMatch(const QString& pattern, const QString& name);

bool HasWildcard(const QString& text);
