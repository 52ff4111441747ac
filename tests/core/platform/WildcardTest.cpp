#include <gtest/gtest.h>

#include "core/platform/Wildcard.h"

namespace {

bool match(const char* pattern, const char* name) {
    return platform::wildcardMatch(QString::fromUtf8(pattern), QString::fromUtf8(name));
}

TEST(WildcardTest, StarDotStarMatchesEveryName) {
    EXPECT_TRUE(match("*.*", "README"));
    EXPECT_TRUE(match("*.*", "a.b.c"));
    EXPECT_TRUE(match("*.*", ".hidden"));
}

TEST(WildcardTest, MatchesWithoutRegardToCase) {
    EXPECT_TRUE(match("*.txt", "NOTES.TXT"));
    EXPECT_TRUE(match("*.TxT", "notes.txt"));
    EXPECT_TRUE(match("*.jpg", "Ärger.JPG"));
    EXPECT_FALSE(match("*.txt", "notes.txt.bak"));
    EXPECT_FALSE(match("*.txt", "notestxt"));
}

TEST(WildcardTest, QuestionMarkIsExactlyOneCharacter) {
    EXPECT_TRUE(match("a?c", "abc"));
    EXPECT_FALSE(match("a?c", "ac"));
    EXPECT_FALSE(match("a?c", "abbc"));
    EXPECT_TRUE(match("*a*b?", "xxaYYbZ"));
    EXPECT_FALSE(match("*a*b?", "xxaYYb"));
    EXPECT_TRUE(match("photo*", "photo"));  // a star may stand for nothing
}

TEST(WildcardTest, MatchesNamesAsTheFileSystemHoldsThem) {
    const auto bytes = [](const char* pattern, const QByteArray& name) {
        return platform::wildcardMatch(QString::fromUtf8(pattern), name);
    };
    // Only the pattern holds wildcards; "[" is no wildcard at all.
    EXPECT_TRUE(bytes("*.txt", "[a]?*.txt"));
    EXPECT_FALSE(bytes("a?.txt", "a.txt"));
    // A byte that is not valid UTF-8 is one character of its own.
    EXPECT_TRUE(bytes("*.TXT", "caf\xe9.txt"));
    EXPECT_TRUE(bytes("caf?.txt", "caf\xe9.txt"));
    EXPECT_FALSE(bytes("caf\xc3\xa9.txt", "caf\xe9.txt"));
    EXPECT_FALSE(bytes("caf??.txt", "caf\xe9.txt"));
    // Valid UTF-8 is one character per letter, in any case.
    EXPECT_TRUE(bytes("CAF\xc3\x89.txt", "caf\xc3\xa9.txt"));
    EXPECT_TRUE(bytes("caf?.txt", "caf\xc3\xa9.txt"));
    EXPECT_TRUE(bytes("?.txt", "\xf0\x9f\x93\x81.txt"));
}

TEST(WildcardTest, TellsPatternsFromPlainNames) {
    EXPECT_TRUE(platform::hasWildcard(QStringLiteral("/tmp/*.txt")));
    EXPECT_TRUE(platform::hasWildcard(QStringLiteral("a?")));
    EXPECT_FALSE(platform::hasWildcard(QStringLiteral("/tmp/a.txt")));
}

}  // namespace
