#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "core/platform/FileError.h"
#include "core/platform/Paths.h"
#include "fixtures/TestEnvironment.h"

namespace {

class HelpersTest : public TempFolderTest {};

TEST_F(HelpersTest, FileExistsForFilesHiddenFilesAndFoldersButNotATrailingSlash) {
    const QString file = writeFile(QStringLiteral("a.txt"), "x");
    const QString hidden = writeFile(QStringLiteral(".secret"), "x");
    QDir().mkpath(path(QStringLiteral("folder")));
    EXPECT_TRUE(platform::fileExists(file));
    EXPECT_TRUE(platform::fileExists(hidden));
    EXPECT_TRUE(platform::fileExists(path(QStringLiteral("folder"))));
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
    EXPECT_FALSE(platform::fileFound(hidden));
    EXPECT_FALSE(platform::fileFound(path(QStringLiteral("sub.txt"))));
    EXPECT_FALSE(platform::fileFound(root()));
    EXPECT_FALSE(platform::fileFound(root() + QStringLiteral("/")));
    EXPECT_FALSE(platform::fileFound(path(QStringLiteral("missing.txt"))));
    EXPECT_FALSE(platform::fileFound(path(QStringLiteral("missing-folder/a.txt"))));
    EXPECT_FALSE(platform::fileFound(QString()));
    // A link to a file counts; a broken one does not.
    ASSERT_EQ(::symlink(QFile::encodeName(file).constData(),
                        QFile::encodeName(path(QStringLiteral("link.txt"))).constData()),
              0);
    ASSERT_EQ(::symlink("/nonexistent/target",
                        QFile::encodeName(path(QStringLiteral("broken.txt"))).constData()),
              0);
    EXPECT_TRUE(platform::fileFound(path(QStringLiteral("link.txt"))));
    EXPECT_FALSE(platform::fileFound(path(QStringLiteral("broken.txt"))));
}

TEST_F(HelpersTest, FileFoundMatchesPatternsWithoutRegardToCase) {
    writeFile(QStringLiteral("dir/.hidden.txt"), "x");
    QDir().mkpath(path(QStringLiteral("dir/folder.txt")));
    EXPECT_FALSE(platform::fileFound(path(QStringLiteral("dir/*.txt"))));
    writeFile(QStringLiteral("dir/NOTES.TXT"), "x");
    EXPECT_TRUE(platform::fileFound(path(QStringLiteral("dir/*.txt"))));
    EXPECT_TRUE(platform::fileFound(path(QStringLiteral("dir/notes.t?t"))));
    EXPECT_FALSE(platform::fileFound(path(QStringLiteral("dir/*.doc"))));
    EXPECT_FALSE(platform::fileFound(path(QStringLiteral("nowhere/*.txt"))));
}

TEST_F(HelpersTest, FileFoundRaisesWhenAPathCannotBeRead) {
    // A folder that links to itself cannot be listed or looked into.
    ASSERT_EQ(::symlink("loop", QFile::encodeName(path(QStringLiteral("loop"))).constData()), 0);
    EXPECT_THROW(platform::fileFound(path(QStringLiteral("loop/*.txt"))), platform::FileError);
    EXPECT_THROW(platform::fileFound(path(QStringLiteral("loop/a.txt"))), platform::FileError);
    try {
        platform::fileFound(path(QStringLiteral("loop/a.txt")));
    } catch (const platform::FileError& error) {
        EXPECT_NE(std::string(error.what()).find("Too many levels of symbolic links"),
                  std::string::npos)
            << error.what();
    }
    // fileExists and folderExists never raise.
    EXPECT_FALSE(platform::fileExists(path(QStringLiteral("loop/a.txt"))));
    EXPECT_FALSE(platform::folderExists(path(QStringLiteral("loop"))));
}

TEST_F(HelpersTest, DesktopFolderEndsInExactlyOneSlash) {
    const QString desktop = platform::desktopFolder();
    EXPECT_TRUE(desktop.endsWith(QLatin1Char('/')));
    EXPECT_FALSE(desktop.endsWith(QStringLiteral("//")));
    EXPECT_FALSE(desktop.contains(QChar(0)));
    EXPECT_EQ(desktop, desktop.trimmed());
    EXPECT_TRUE(desktop.startsWith(QLatin1Char('/')));
}

}  // namespace
