/*
 * Matches file-name patterns by case-folding both sides and running a matcher that back-tracks
 * only to the latest "*"; a byte name first becomes code points, with undecodable bytes as values
 * no pattern letter equals.
 */
#include "core/platform/Wildcard.h"

#include <QChar>
#include <QList>
#include <string>

#include "core/platform/Paths.h"

namespace platform {

namespace {

char32_t folded(char32_t character) {
    // An undecodable byte lies beyond Unicode and has no case.
    return character < kUndecodableByte ? QChar::toCaseFolded(character) : character;
}

bool matchFrom(const std::u32string& pattern, const std::u32string& name) {
    // Iterative matcher with one back-track point for the last "*".
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starPattern = std::u32string::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == U'*') {
            starPattern = p++;
            starName = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == U'?' || folded(pattern[p]) == folded(name[n]))) {
            ++p;
            ++n;
        } else if (starPattern != std::u32string::npos) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    // Trailing stars were skipped, so "a*" matches "a"; anything else left over fails.
    return p == pattern.size();
}

}  // namespace

bool wildcardMatch(const QString& pattern, const QByteArray& name) {
    // Taken apart, the matcher would demand a dot.
    if (pattern == QLatin1String("*.*")) return true;
    const QList<uint> units = pattern.toUcs4();
    return matchFrom(std::u32string(units.begin(), units.end()), nameCharacters(name));
}

bool wildcardMatch(const QString& pattern, const QString& name) {
    return wildcardMatch(pattern, name.toUtf8());
}

bool hasWildcard(const QString& text) {
    return text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?'));
}

}  // namespace platform
