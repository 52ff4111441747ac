/*
 * Exercises Main's static helpers against real files in a temporary folder. It covers the
 * existence checks FileExists and FolderExists, the wildcard-aware FileFound, the desktop path,
 * the centering arithmetic and the chance of opening the home page. Symbolic links made with POSIX
 * symlink cover followed, broken and looping links. The home page draw is passed in as a function
 * returning a number from 0 up to 1, so tests can choose exact values, while RecordingShell
 * collects what would be opened.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include <QDir>
#include <QFile>

#include "app/Main.h"
#include "fixtures/RecordingShell.h"
#include "fixtures/TestEnvironment.h"
#include "platform/FileError.h"
#include "platform/Shell.h"

namespace {

class HelpersTest : public TempFolderTest {};

TEST_F(HelpersTest, FileExistsForFilesHiddenFilesAndFoldersButNotATrailingSlash) {
    const QString file = writeFile(QStringLiteral("a.txt"), "x");
    const QString hidden = writeFile(QStringLiteral(".secret"), "x");
    QDir().mkpath(path(QStringLiteral("folder")));
    EXPECT_TRUE(Main::FileExists(file));
    EXPECT_TRUE(Main::FileExists(hidden));
    EXPECT_TRUE(Main::FileExists(path(QStringLiteral("folder"))));
    // A trailing slash makes FileExists fail for a folder and a file alike, while FolderExists
    // accepts one.
    EXPECT_FALSE(Main::FileExists(path(QStringLiteral("folder/"))));
    EXPECT_FALSE(Main::FileExists(file + QStringLiteral("/")));
    EXPECT_FALSE(Main::FileExists(path(QStringLiteral("missing"))));
    // An empty path gives false here, just as it does for FolderExists and FileFound.
    EXPECT_FALSE(Main::FileExists(QString()));
}

TEST_F(HelpersTest, FolderExistsOnlyForFolders) {
    const QString file = writeFile(QStringLiteral("a.txt"), "x");
    QDir().mkpath(path(QStringLiteral(".hiddenfolder")));
    EXPECT_TRUE(Main::FolderExists(root()));
    EXPECT_TRUE(Main::FolderExists(root() + QStringLiteral("/")));
    EXPECT_TRUE(Main::FolderExists(path(QStringLiteral(".hiddenfolder"))));
    EXPECT_TRUE(Main::FolderExists(QStringLiteral("/")));
    EXPECT_FALSE(Main::FolderExists(file));
    EXPECT_FALSE(Main::FolderExists(path(QStringLiteral("missing"))));
    EXPECT_FALSE(Main::FolderExists(QString()));
}

TEST_F(HelpersTest, FileFoundSeesNormalFilesOnly) {
    const QString file = writeFile(QStringLiteral("a.txt"), "x");
    const QString hidden = writeFile(QStringLiteral(".b.txt"), "x");
    // A folder with a file-like name forces FileFound to reject it by type, not by name.
    QDir().mkpath(path(QStringLiteral("sub.txt")));
    EXPECT_TRUE(Main::FileFound(file));
    // Unlike FileExists, FileFound skips names that start with a dot and anything that does not
    // resolve to a regular file.
    EXPECT_FALSE(Main::FileFound(hidden));
    EXPECT_FALSE(Main::FileFound(path(QStringLiteral("sub.txt"))));
    EXPECT_FALSE(Main::FileFound(root()));
    EXPECT_FALSE(Main::FileFound(root() + QStringLiteral("/")));
    EXPECT_FALSE(Main::FileFound(path(QStringLiteral("missing.txt"))));
    EXPECT_FALSE(Main::FileFound(path(QStringLiteral("missing-folder/a.txt"))));
    EXPECT_FALSE(Main::FileFound(QString()));
    // A link to a file counts; a broken one does not.
    ASSERT_EQ(::symlink(QFile::encodeName(file).constData(),
                        QFile::encodeName(path(QStringLiteral("link.txt"))).constData()), 0);
    ASSERT_EQ(::symlink("/nonexistent/target",
                        QFile::encodeName(path(QStringLiteral("broken.txt"))).constData()), 0);
    EXPECT_TRUE(Main::FileFound(path(QStringLiteral("link.txt"))));
    EXPECT_FALSE(Main::FileFound(path(QStringLiteral("broken.txt"))));
}

TEST_F(HelpersTest, FileFoundMatchesPatternsWithoutRegardToCase) {
    writeFile(QStringLiteral("dir/.hidden.txt"), "x");
    QDir().mkpath(path(QStringLiteral("dir/folder.txt")));
    // At first only a hidden file and a folder match *.txt, so the search finds nothing. Once
    // NOTES.TXT is added, both *.txt and notes.t?t match it regardless of case.
    EXPECT_FALSE(Main::FileFound(path(QStringLiteral("dir/*.txt"))));
    writeFile(QStringLiteral("dir/NOTES.TXT"), "x");
    EXPECT_TRUE(Main::FileFound(path(QStringLiteral("dir/*.txt"))));
    EXPECT_TRUE(Main::FileFound(path(QStringLiteral("dir/notes.t?t"))));
    EXPECT_FALSE(Main::FileFound(path(QStringLiteral("dir/*.doc"))));
    // A pattern inside a folder that does not exist gives false rather than an error.
    EXPECT_FALSE(Main::FileFound(path(QStringLiteral("nowhere/*.txt"))));
}

TEST_F(HelpersTest, FileFoundRaisesWhenAPathCannotBeRead) {
    // A folder that links to itself cannot be listed or looked into.
    ASSERT_EQ(::symlink("loop", QFile::encodeName(path(QStringLiteral("loop"))).constData()), 0);
    EXPECT_THROW(Main::FileFound(path(QStringLiteral("loop/*.txt"))), FileError);
    EXPECT_THROW(Main::FileFound(path(QStringLiteral("loop/a.txt"))), FileError);
    // Checks that the error text carries the operating system's message for the loop. If nothing
    // is thrown, the catch is skipped, and the EXPECT_THROW above has already failed.
    try {
        Main::FileFound(path(QStringLiteral("loop/a.txt")));
    } catch (const FileError& error) {
        EXPECT_NE(std::string(error.what()).find("Too many levels of symbolic links"), std::string::npos)
            << error.what();
    }
    // FileExists and FolderExists never raise.
    EXPECT_FALSE(Main::FileExists(path(QStringLiteral("loop/a.txt"))));
    EXPECT_FALSE(Main::FolderExists(path(QStringLiteral("loop"))));
}

TEST_F(HelpersTest, DesktopFolderEndsInExactlyOneSlash) {
    const QString desktop = Main::GetDesktopFolder();
    EXPECT_TRUE(desktop.endsWith(QLatin1Char('/')));
    EXPECT_FALSE(desktop.endsWith(QStringLiteral("//")));
    EXPECT_FALSE(desktop.contains(QChar(0)));
    EXPECT_EQ(desktop, desktop.trimmed());
    EXPECT_TRUE(desktop.startsWith(QLatin1Char('/')));
}

TEST(CenteredPositionTest, UsesOrdinaryDivisionWithoutClamping) {
    // Centering takes half the difference on each axis: (19200 - 6000) / 2 = 6600 and (10800 -
    // 4001) / 2 = 3399.5, with the half kept.
    const QPointF place = Main::CenteredPosition(QSizeF(19200, 10800), QSizeF(6000, 4001));
    EXPECT_DOUBLE_EQ(place.x(), 6600);
    EXPECT_DOUBLE_EQ(place.y(), 3399.5);
    // A window larger than the screen gets negative coordinates: (800 - 1000) / 2 = -100 and (600
    // - 700) / 2 = -50.
    const QPointF larger = Main::CenteredPosition(QSizeF(800, 600), QSizeF(1000, 700));
    EXPECT_DOUBLE_EQ(larger.x(), -100);
    EXPECT_DOUBLE_EQ(larger.y(), -50);
}

TEST(HomePageTest, OpensOnlyWhenTheDrawGivesSeven) {
    RecordingShell shell;
    // The draws straddle both edges of the band that yields 7. 0.0599 falls below it, 0.06 and
    // 0.0699 fall inside and 0.07 falls above, so only draws from 0.06 up to but not including
    // 0.07 open the page.
    EXPECT_FALSE(Main::ShowHomePageAtRandom(shell, [] { return 0.0599; }));  // n = 6
    EXPECT_TRUE(Main::ShowHomePageAtRandom(shell, [] { return 0.06; }));     // n = 7
    EXPECT_TRUE(Main::ShowHomePageAtRandom(shell, [] { return 0.0699; }));   // n = 7
    EXPECT_FALSE(Main::ShowHomePageAtRandom(shell, [] { return 0.07; }));    // n = 8
    EXPECT_FALSE(Main::ShowHomePageAtRandom(shell, [] { return 0.999; }));   // n = 100
    // Two of the five draws opened the page, and the shell recorded each opening.
    ASSERT_EQ(shell.opened.size(), 2);
    EXPECT_EQ(shell.opened[0], QStringLiteral("https://quorvale.example/"));
}

TEST(HomePageTest, OpensAboutOnceInAHundredStarts) {
    RecordingShell shell;
    // A fixed seed makes the 20000 draws identical on every run.
    std::mt19937 generator(12345);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    int opened = 0;
    for (int start = 0; start < 20000; ++start)
        opened += Main::ShowHomePageAtRandom(shell, [&] { return uniform(generator); });
    // At one in a hundred, the mean is 200 with a standard deviation near 14, so the range 140 to
    // 260 allows about four deviations either way.
    EXPECT_GT(opened, 140);
    EXPECT_LT(opened, 260);
    // The default draw is usable too (and does not open a real browser here).
    Main::ShowHomePageAtRandom(shell);
}

}  // namespace
