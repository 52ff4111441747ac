#include "core/platform/Wildcard.h"

namespace platform {

namespace {

bool matchFrom(const QString& pattern, qsizetype p, const QString& name, qsizetype n) {
    // Iterative matcher with one back-track point for the last "*".
    qsizetype starPattern = -1;
    qsizetype starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starPattern = p++;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == QLatin1Char('?') ||
                                          pattern[p].toCaseFolded() == name[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (starPattern >= 0) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*')) ++p;
    return p == pattern.size();
}

}  // namespace

bool wildcardMatch(const QString& pattern, const QString& name) {
    if (pattern == QLatin1String("*.*")) return true;
    return matchFrom(pattern, 0, name, 0);
}

bool hasWildcard(const QString& text) {
    return text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?'));
}

}  // namespace platform
