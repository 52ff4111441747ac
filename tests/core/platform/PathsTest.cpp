/*
 * Tests the platform path helpers on real files in a temporary folder. fileExists and folderExists
 * answer yes or no and never raise. fileFound also matches wildcard patterns without regard to
 * case, skips hidden entries and folders, and raises FileError when a path cannot be looked into.
 * isNormalFile takes raw bytes as a literal name. A check that removes unfinished aside files
 * follows, then shownPath, shownText and shownMessage, which escape every byte or character a
 * terminal could act on.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "core/platform/FileError.h"
#include "core/platform/FileSystem.h"
#include "core/platform/Paths.h"
#include "fixtures/TestEnvironment.h"

namespace {

// Adds nothing to TempFolderTest; the tests use its root(), path() and writeFile() on a fresh
// folder each time.
class HelpersTest : public TempFolderTest {};

TEST_F(HelpersTest, FileExistsForFilesHiddenFilesAndFoldersButNotATrailingSlash) {
    const QString file = writeFile(QStringLiteral("a.txt"), "x");
    const QString hidden = writeFile(QStringLiteral(".secret"), "x");
    QDir().mkpath(path(QStringLiteral("folder")));
    EXPECT_TRUE(platform::fileExists(file));
    EXPECT_TRUE(platform::fileExists(hidden));
    EXPECT_TRUE(platform::fileExists(path(QStringLiteral("folder"))));
    // A trailing slash makes the check fail even on an existing folder, while folderExists accepts
    // root() with a slash.
    EXPECT_FALSE(platform::fileExists(path(QStringLiteral("folder/"))));
    EXPECT_FALSE(platform::fileExists(file + QStringLiteral("/")));
    EXPECT_FALSE(platform::fileExists(path(QStringLiteral("missing"))));
    EXPECT_FALSE(platform::fileExists(QString()));
}

TEST_F(HelpersTest, FolderExistsOnlyForFolders) {
    const QString file = writeFile(QStringLiteral("a.txt"), "x");
    QDir().mkpath(path(QStringLiteral(".hiddenfolder")));
    EXPECT_TRUE(platform::folderExists(root()));
    EXPECT_TRUE(platform::folderExists(root() + QStringLiteral("/")));
    EXPECT_TRUE(platform::folderExists(path(QStringLiteral(".hiddenfolder"))));
    // The file-system root counts as a folder too.
    EXPECT_TRUE(platform::folderExists(QStringLiteral("/")));
    EXPECT_FALSE(platform::folderExists(file));
    EXPECT_FALSE(platform::folderExists(path(QStringLiteral("missing"))));
    EXPECT_FALSE(platform::folderExists(QString()));
}

TEST_F(HelpersTest, FileFoundSeesNormalFilesOnly) {
    const QString file = writeFile(QStringLiteral("a.txt"), "x");
    const QString hidden = writeFile(QStringLiteral(".b.txt"), "x");
    QDir().mkpath(path(QStringLiteral("sub.txt")));
    EXPECT_TRUE(platform::fileFound(file));
    // fileExists sees this dot file, but fileFound passes over names with a leading dot.
    EXPECT_FALSE(platform::fileFound(hidden));
    EXPECT_FALSE(platform::fileFound(path(QStringLiteral("sub.txt"))));
    EXPECT_FALSE(platform::fileFound(root()));
    EXPECT_FALSE(platform::fileFound(root() + QStringLiteral("/")));
    EXPECT_FALSE(platform::fileFound(path(QStringLiteral("missing.txt"))));
    EXPECT_FALSE(platform::fileFound(path(QStringLiteral("missing-folder/a.txt"))));
    // Looking through a regular file as though it were a folder gives false, not the FileError
    // that the looping link below gives.
    EXPECT_FALSE(platform::fileFound(file + QStringLiteral("/a.txt")));  // a file is no folder
    EXPECT_FALSE(platform::fileFound(file + QStringLiteral("/sub/a*.txt")));
    EXPECT_FALSE(platform::fileFound(QString()));
    // A link to a file counts; a broken one does not.
    ASSERT_EQ(::symlink(QFile::encodeName(file).constData(),
                        QFile::encodeName(path(QStringLiteral("link.txt"))).constData()),
              0);
    // The dangling link points at an absolute path outside the temporary folder, so its target
    // cannot appear during the test.
    ASSERT_EQ(::symlink("/nonexistent/target",
                        QFile::encodeName(path(QStringLiteral("broken.txt"))).constData()),
              0);
    EXPECT_TRUE(platform::fileFound(path(QStringLiteral("link.txt"))));
    EXPECT_FALSE(platform::fileFound(path(QStringLiteral("broken.txt"))));
}

TEST_F(HelpersTest, FileFoundMatchesPatternsWithoutRegardToCase) {
    writeFile(QStringLiteral("dir/.hidden.txt"), "x");
    QDir().mkpath(path(QStringLiteral("dir/folder.txt")));
    // The folder holds only a hidden file and a folder named like a file, so the pattern matches
    // nothing until NOTES.TXT is written.
    EXPECT_FALSE(platform::fileFound(path(QStringLiteral("dir/*.txt"))));
    writeFile(QStringLiteral("dir/NOTES.TXT"), "x");
    EXPECT_TRUE(platform::fileFound(path(QStringLiteral("dir/*.txt"))));
    // "?" stands for exactly one character and case is ignored, so notes.t?t matches NOTES.TXT.
    EXPECT_TRUE(platform::fileFound(path(QStringLiteral("dir/notes.t?t"))));
    EXPECT_FALSE(platform::fileFound(path(QStringLiteral("dir/*.doc"))));
    EXPECT_FALSE(platform::fileFound(path(QStringLiteral("nowhere/*.txt"))));
}

TEST_F(HelpersTest, FileFoundRaisesWhenAPathCannotBeRead) {
    // A folder that links to itself cannot be listed or looked into.
    ASSERT_EQ(::symlink("loop", QFile::encodeName(path(QStringLiteral("loop"))).constData()), 0);
    // "loop" is a link to itself, so resolving anything beneath it fails; a pattern and a plain
    // name both raise.
    EXPECT_THROW(platform::fileFound(path(QStringLiteral("loop/*.txt"))), platform::FileError);
    EXPECT_THROW(platform::fileFound(path(QStringLiteral("loop/a.txt"))), platform::FileError);
    try {
        platform::fileFound(path(QStringLiteral("loop/a.txt")));
    } catch (const platform::FileError& error) {
        // Only a substring of the system's message for that failure is checked, so other wording
        // around it does not matter.
        EXPECT_NE(std::string(error.what()).find("Too many levels of symbolic links"),
                  std::string::npos)
            << error.what();
    }
    // fileExists and folderExists never raise.
    EXPECT_FALSE(platform::fileExists(path(QStringLiteral("loop/a.txt"))));
    // The same looping link yields false here instead of an exception.
    EXPECT_FALSE(platform::folderExists(path(QStringLiteral("loop"))));
}

TEST_F(HelpersTest, IsNormalFileTakesEveryPathLiterallyAsItsBytes) {
    writeFile(QStringLiteral("ab.txt"), "x");
    writeFile(QStringLiteral("x*.txt"), "x");
    writeFile(QStringLiteral(".h?.txt"), "x");
    // The name ends in a byte that is not valid UTF-8 on its own; open() creates it so the bytes
    // reach the file system exactly as written.
    const QByteArray odd = QFile::encodeName(root()) + "/caf\xe9.txt";
    ASSERT_EQ(::close(::open(odd.constData(), O_WRONLY | O_CREAT, 0600)), 0);
    const auto at = [this](const char* name) { return QFile::encodeName(path(name)); };
    // The pattern check finds "ab.txt" for "a?.txt"; the literal one does not.
    EXPECT_TRUE(platform::fileFound(path(QStringLiteral("a?.txt"))));
    // No pattern matching happens here: "a?.txt" is looked up as that exact name and does not
    // exist, while "x*.txt" does under its literal name.
    EXPECT_FALSE(platform::isNormalFile(at("a?.txt")));
    EXPECT_TRUE(platform::isNormalFile(at("x*.txt")));
    EXPECT_TRUE(platform::isNormalFile(odd));
    // A hidden file is refused even when named literally.
    EXPECT_FALSE(platform::isNormalFile(at(".h?.txt")));
    EXPECT_FALSE(platform::isNormalFile(QFile::encodeName(root())));
    EXPECT_FALSE(platform::isNormalFile(QByteArray()));
    ::unlink(odd.constData());
}

TEST_F(HelpersTest, ANeverEndingRunsPartFilesAndLockAreRemovedForAProcessThatMustEnd) {
    const QString out = path(QStringLiteral("out"));
    QDir().mkpath(out);
    const platform::AsideRun run(out);
    platform::AsideFile unfinished(QFile::encodeName(out + QStringLiteral("/a.bin")), run);
    platform::AsideFile alone(QFile::encodeName(path(QStringLiteral("b.bin"))));
    writeFile(QStringLiteral("out/kept.bin"), "x");
    // Both aside files are still open and uncommitted here. Their part files are removed, the
    // run-bound one in out and the lone one in the root, along with the run's lock. The file
    // written directly stays, and the root lists no files because Files leaves the folder out of
    // the list.
    platform::AsideFile::removeUnfinished();
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("kept.bin")});
    EXPECT_EQ(QDir(root()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST(ShownPathTest, OneLineThatTellsEveryByte) {
    // Valid UTF-8 becomes its characters, and spaces and glob characters stay, since the result is
    // only shown.
    EXPECT_EQ(platform::shownPath("/home/\xc3\xa9l\xc3\xa8ve/a b?*[.txt"),
              QStringLiteral("/home/\u00e9l\u00e8ve/a b?*[.txt"));
    // Newline, tab and carriage return get letter escapes; the backslash is doubled so every
    // escape reads one way back; other controls, DEL among them, become two uppercase hex digits.
    EXPECT_EQ(platform::shownPath("a\nb\\c\td\re\x01\x7f"),
              QStringLiteral("a\\nb\\\\c\\td\\re\\x01\\x7F"));
    EXPECT_EQ(platform::shownPath("a\x7f"), QStringLiteral("a\\x7F"));
    // Bytes that are no valid UTF-8: a stray byte, a cut sequence, an
    // overlong form, an encoded surrogate.
    EXPECT_EQ(platform::shownPath("caf\xe9/\xe2\x82/\xc0\xaf/\xed\xa0\x80"),
              QStringLiteral("caf\\xE9/\\xE2\\x82/\\xC0\\xAF/\\xED\\xA0\\x80"));
    // A four-byte sequence outside the basic plane stays one whole character.
    EXPECT_EQ(platform::shownPath("\xf0\x9f\x93\x81"), QStringLiteral("\U0001F4C1"));
    // What a terminal acts on or reorders: a one-character CSI (U+009B), the
    // other C1 controls, a right-to-left override, an isolate. Characters
    // beside them stay.
    EXPECT_EQ(platform::shownPath("a\xc2\x9b"
                                  "2J\xc2\x80\xc2\x9f\xe2\x80\xae"
                                  "b\xe2\x81\xa6\xe2\x81\xa9"
                                  "\xc2\xa0\xe2\x80\xa9"),
              QStringLiteral("a\\xC2\\x9B2J\\xC2\\x80\\xC2\\x9F\\xE2\\x80\\xAEb\\xE2\\x81\\xA6"
                             "\\xE2\\x81\\xA9\u00a0\u2029"));
}

TEST(ShownPathTest, TextAndMessagesFromOutsideReachTheTerminalInert) {
    const QString title = QStringLiteral("\x1b]0;TITLE\x07 \u202egnp.exe");
    // The title holds an escape sequence a terminal would act on and a right-to-left override that
    // would reverse the shown extension; each is escaped as its UTF-8 bytes.
    EXPECT_EQ(platform::shownText(title),
              QStringLiteral("\\x1B]0;TITLE\\x07 \\xE2\\x80\\xAEgnp.exe"));
    // A message keeps its lines, each made inert; a path shown within it
    // already comes out unchanged.
    const QString path = platform::shownPath("/a\\b\x1b");
    // A lone carriage return and a CR LF pair each become one newline, while ESC and U+009B are
    // escaped as in shownText.
    EXPECT_EQ(
        platform::shownMessage(QStringLiteral("Failed:\r\x1b[2Jtable \"T\"\r\nend\u009b ") + path),
        QStringLiteral("Failed:\n\\x1B[2Jtable \"T\"\nend\\xC2\\x9B ") + path);
}

TEST_F(HelpersTest, DesktopFolderEndsInExactlyOneSlash) {
    // Only the form is checked, never the location, so the test holds wherever the desktop is:
    // absolute, one final slash, no NUL and no surrounding whitespace.
    const QString desktop = platform::desktopFolder();
    EXPECT_TRUE(desktop.endsWith(QLatin1Char('/')));
    EXPECT_FALSE(desktop.endsWith(QStringLiteral("//")));
    EXPECT_FALSE(desktop.contains(QChar(0)));
    EXPECT_EQ(desktop, desktop.trimmed());
    EXPECT_TRUE(desktop.startsWith(QLatin1Char('/')));
}

}  // namespace
