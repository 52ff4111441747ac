// The folder walk on real trees in a temporary folder. Between siblings the
// listing order is the file system's, so siblings are compared as sets while
// the order of levels is checked exactly.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/platform/FileError.h"
#include "core/transfer/FolderWalk.h"
#include "fixtures/TestEnvironment.h"

namespace {

using transfer::collectSubfolders;
using transfer::gatherFolderFiles;
using transfer::joinPath;
using transfer::listFolderFiles;
using transfer::WalkStage;

QSet<QString> setOf(const QStringList& list) { return QSet<QString>(list.begin(), list.end()); }
QSet<QString> setOf(const QStringList& list, qsizetype from, qsizetype count) {
    return setOf(list.mid(from, count));
}

// Removes the folder `name` in the folder open as `parent`, with all it
// holds, by handles rather than by paths (which may be too long to use).
void removeTreeAt(int parent, const char* name) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) return;
    if (DIR* dir = ::fdopendir(fd)) {
        while (const dirent* item = ::readdir(dir)) {
            if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
                continue;
            if (::unlinkat(fd, item->d_name, 0) != 0) removeTreeAt(fd, item->d_name);
        }
        ::closedir(dir);
    } else {
        ::close(fd);
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

class FolderWalkTest : public TempFolderTest {
protected:
    void TearDown() override {
        // The temporary folder's own clean-up goes by paths and would stop
        // at the chain's too long ones.
        for (const QString& folder : std::as_const(chains_)) {
            const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
            ASSERT_GE(fd, 0);
            removeTreeAt(fd, kChainPart.c_str());
            ::close(fd);
        }
        TempFolderTest::TearDown();
    }

    // A chain of folders under `relative` ("" for the temporary folder
    // itself) whose full path outgrows what the system accepts.
    void makeTooDeepChain(const QString& relative) {
        const QString start = relative.isEmpty() ? root() : path(relative);
        chains_.append(start);
        int fd = ::open(QFile::encodeName(start).constData(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fd, 0);
        for (int level = 0; level < 25; ++level) {
            ASSERT_EQ(::mkdirat(fd, kChainPart.c_str(), 0700), 0);
            const int next = ::openat(fd, kChainPart.c_str(), O_RDONLY | O_DIRECTORY);
            ::close(fd);
            ASSERT_GE(next, 0);
            fd = next;
        }
        ::close(fd);
    }

    // The temporary folder as the walk writes it, with its trailing "/".
    QString entry(const QString& relative = QString()) const {
        return relative.isEmpty() ? root() + QLatin1Char('/') : path(relative) + QLatin1Char('/');
    }
    const std::string kChainPart = std::string(200, 'd');
    QStringList chains_;
    void makeFolder(const QString& relative) const { ASSERT_TRUE(QDir().mkpath(path(relative))); }
    void link(const QString& target, const QString& relative) const {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                            QFile::encodeName(path(relative)).constData()),
                  0);
    }
};

TEST_F(FolderWalkTest, CollectsSubfoldersBreadthFirstOneWholeLevelAfterTheOther) {
    for (const char* folder : {"a/a1/a2", "a/a1/a3", "b/b1", "c"}) makeFolder(folder);
    writeFile(QStringLiteral("a/file.txt"), "x");  // files are not folders
    writeFile(QStringLiteral("b/b1/file"), "x");

    QStringList folders{entry()};
    int yields = 0;
    collectSubfolders(folders, true, [&] { ++yields; });
    ASSERT_EQ(folders.size(), 8);
    EXPECT_EQ(folders[0], entry());
    EXPECT_EQ(setOf(folders, 1, 3), setOf({entry("a"), entry("b"), entry("c")}));
    EXPECT_EQ(setOf(folders, 4, 2), setOf({entry("a/a1"), entry("b/b1")}));
    EXPECT_EQ(setOf(folders, 6, 2), setOf({entry("a/a1/a2"), entry("a/a1/a3")}));
    // Within a level, the children of an earlier folder come first.
    EXPECT_EQ(folders.indexOf(entry("a")) < folders.indexOf(entry("b")),
              folders.indexOf(entry("a/a1")) < folders.indexOf(entry("b/b1")));
    // The window got its turn at least once per folder listed and per entry in it.
    EXPECT_GE(yields, 8 + 9);

    QStringList direct{entry("a"), entry("b")};
    collectSubfolders(direct, false, {});
    EXPECT_EQ(direct, (QStringList{entry("a"), entry("b"), entry("a/a1"), entry("b/b1")}));
}

TEST_F(FolderWalkTest, PassesOverHiddenFoldersQuestionMarksLinksAndUndecodableNames) {
    for (const char* folder : {".hidden/inner", "wh?t/inner", "real/inner"}) makeFolder(folder);
    link(root(), QStringLiteral("loop"));  // would never end if followed
    link(path(QStringLiteral("real")), QStringLiteral("shortcut"));
    // Bytes that are no valid UTF-8 as a folder name.
    const QByteArray odd = QFile::encodeName(root()) + "/caf\xe9";
    ASSERT_EQ(::mkdir(odd.constData(), 0700), 0);
    ASSERT_EQ(::mkdir((odd + "/inner").constData(), 0700), 0);

    QStringList folders{entry()};
    collectSubfolders(folders, true, {});
    EXPECT_EQ(folders, (QStringList{entry(), entry("real"), entry("real/inner")}));
    // Qt cannot remove what it cannot name: clean up by bytes.
    ::rmdir((odd + "/inner").constData());
    ::rmdir(odd.constData());
}

TEST_F(FolderWalkTest, AFailureDeepInTheWalkLeavesTheCollectionAsItWas) {
    makeFolder(QStringLiteral("near/nearer"));
    makeTooDeepChain(QString());

    const QStringList given{entry(QStringLiteral("near")), entry()};
    QStringList folders = given;
    try {
        collectSubfolders(folders, true, {});
        ADD_FAILURE() << "the walk went through a path the system refuses";
    } catch (const platform::FileError& error) {
        EXPECT_NE(std::string(error.what()).find(std::strerror(ENAMETOOLONG)), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(folders, given);
}

TEST_F(FolderWalkTest, ListsMatchingFilesHiddenOnesIncludedButNoFolders) {
    for (const char* name : {"A.TXT", "b.txt", "c.doc", "noext", ".hidden.txt"})
        writeFile(QString::fromLatin1(name), "x");
    makeFolder(QStringLiteral("folder.txt"));
    link(path(QStringLiteral("folder.txt")), QStringLiteral("linked.txt"));
    link(path(QStringLiteral("b.txt")), QStringLiteral("alias.txt"));

    EXPECT_EQ(setOf(listFolderFiles(root(), QStringLiteral("*.txt"))),
              setOf({"A.TXT", "b.txt", ".hidden.txt", "alias.txt"}));
    EXPECT_EQ(setOf(listFolderFiles(entry(), QStringLiteral("*.*"))),
              setOf({"A.TXT", "b.txt", "c.doc", "noext", ".hidden.txt", "alias.txt"}));
    EXPECT_EQ(listFolderFiles(root(), QStringLiteral("?.DOC")), QStringList{"c.doc"});
    EXPECT_TRUE(listFolderFiles(root(), QStringLiteral("*.pdf")).isEmpty());

    const QString missing = path(QStringLiteral("missing"));
    try {
        listFolderFiles(missing, QStringLiteral("*.*"));
        ADD_FAILURE() << "a missing folder was listed";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  std::string(std::strerror(ENOENT)) + ": " + missing.toStdString() + "/");
    }
}

TEST_F(FolderWalkTest, JoiningNeverDoublesTheRootsSlash) {
    EXPECT_EQ(joinPath(QStringLiteral("/"), QStringLiteral("etc")), QStringLiteral("/etc"));
    EXPECT_EQ(joinPath(QStringLiteral("/"), QString()), QStringLiteral("/"));
    EXPECT_EQ(joinPath(QStringLiteral("//usr"), QStringLiteral("a.txt")),
              QStringLiteral("/usr/a.txt"));
    EXPECT_EQ(joinPath(QStringLiteral("/home/u"), QStringLiteral("a.txt")),
              QStringLiteral("/home/u/a.txt"));
    // The root's direct subfolders, as the walk of "/" starts them.
    QStringList folders{joinPath(QStringLiteral("/"), QString())};
    collectSubfolders(folders, false, {});
    ASSERT_GT(folders.size(), 1);
    for (const QString& folder : folders)
        EXPECT_FALSE(folder.startsWith(QLatin1String("//"))) << folder.toStdString();
}

class GatherFolderFilesTest : public FolderWalkTest {
protected:
    void SetUp() override {
        FolderWalkTest::SetUp();
        for (const char* name :
             {"one.txt", "X.TXT", "~temp.txt", "a~b.txt", ".dot.txt", "noext", "sub/two.txt",
              "sub/skip.doc", "sub/inner/three.txt", ".hid/secret.txt"})
            writeFile(QString::fromLatin1(name), "x");
    }
};

TEST_F(GatherFolderFilesTest, GivesTheChosenFoldersFilesFirstThenLevelByLevel) {
    const QStringList txt = gatherFolderFiles(root(), QStringLiteral("txt"), {});
    ASSERT_EQ(txt.size(), 6) << txt.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(setOf(txt, 0, 4),
              setOf({path("one.txt"), path("X.TXT"), path("a~b.txt"), path(".dot.txt")}));
    EXPECT_EQ(txt[4], path(QStringLiteral("sub/two.txt")));
    EXPECT_EQ(txt[5], path(QStringLiteral("sub/inner/three.txt")));

    const QStringList all = gatherFolderFiles(root(), QStringLiteral("*"), {});
    EXPECT_EQ(setOf(all), setOf(txt) + setOf({path("noext"), path("sub/skip.doc")}));
    EXPECT_TRUE(setOf(all, 0, 5).contains(path(QStringLiteral("noext"))));

    EXPECT_TRUE(gatherFolderFiles(root(), QStringLiteral("pdf"), {}).isEmpty());
}

TEST_F(GatherFolderFilesTest, AFailedWalkIsReportedAndTheChosenFoldersOwnFilesStillCome) {
    makeTooDeepChain(QStringLiteral("sub"));

    std::vector<std::pair<WalkStage, QString>> reports;
    const QStringList paths =
        gatherFolderFiles(root(), QStringLiteral("txt"), {},
                          [&](WalkStage stage, const QString& folder, const std::exception& error) {
                              reports.emplace_back(stage, folder);
                              EXPECT_NE(std::string(error.what()).find(std::strerror(ENAMETOOLONG)),
                                        std::string::npos);
                          });
    EXPECT_EQ(setOf(paths),
              setOf({path("one.txt"), path("X.TXT"), path("a~b.txt"), path(".dot.txt")}));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, WalkStage::CollectingSubfolders);
    EXPECT_EQ(reports[0].second, root());

    // Without anyone to report to, the failure reaches the caller.
    EXPECT_THROW(gatherFolderFiles(root(), QStringLiteral("txt"), {}), platform::FileError);
}

TEST_F(GatherFolderFilesTest, AFolderGoneBeforeItsListingIsReportedAndPassedOver) {
    // Count the walk's turns once, then take "sub/inner" away at the last of
    // them: after the walk found it, before its files are listed.
    int total = 0;
    gatherFolderFiles(root(), QStringLiteral("txt"), [&] { ++total; });
    ASSERT_GT(total, 0);

    const QString inner = path(QStringLiteral("sub/inner"));
    int turn = 0;
    std::vector<std::pair<WalkStage, QString>> reports;
    const QStringList paths = gatherFolderFiles(
        root(), QStringLiteral("txt"),
        [&] {
            if (++turn == total) {
                ASSERT_TRUE(QDir(inner).removeRecursively());
            }
        },
        [&](WalkStage stage, const QString& folder, const std::exception&) {
            reports.emplace_back(stage, folder);
        });
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, WalkStage::ListingFiles);
    EXPECT_EQ(reports[0].second, inner);
    EXPECT_EQ(paths.size(), 5);
    EXPECT_EQ(paths.last(), path(QStringLiteral("sub/two.txt")));
}

}  // namespace
