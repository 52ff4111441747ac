// The folder walk on real trees in a temporary folder. Between siblings the
// listing order is the file system's, so siblings are compared as sets while
// the order of levels is checked exactly. Paths are the file system's bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/platform/FileError.h"
#include "core/transfer/FolderWalk.h"
#include "fixtures/TestEnvironment.h"
#include "fixtures/TooDeepChain.h"

namespace {

using transfer::collectSubfolders;
using transfer::gatherFolderFiles;
using transfer::joinPath;
using transfer::listFolderFiles;
using transfer::WalkStage;
using Paths = QList<QByteArray>;

QSet<QByteArray> setOf(const Paths& list) { return QSet<QByteArray>(list.begin(), list.end()); }
QSet<QByteArray> setOf(const Paths& list, qsizetype from, qsizetype count) {
    return setOf(list.mid(from, count));
}

bool contains(const std::exception& error, const char* text) {
    return std::string(error.what()).find(text) != std::string::npos;
}

class FolderWalkTest : public TempFolderTest {
protected:
    void TearDown() override {
        // Names Qt cannot spell and paths too long for it: removed by bytes.
        TooDeepChains::removeTree(bytes());
        TempFolderTest::TearDown();
    }

    // The temporary folder, or a path in it, as bytes.
    QByteArray bytes(const QString& relative = QString()) const {
        return QFile::encodeName(relative.isEmpty() ? root() : path(relative));
    }
    // The same as the walk writes a folder, with its trailing "/".
    QByteArray entry(const QString& relative = QString()) const { return bytes(relative) + '/'; }
    void makeFolder(const QString& relative) const { ASSERT_TRUE(QDir().mkpath(path(relative))); }
    void makeFolderAt(const QByteArray& full) const {
        ASSERT_EQ(::mkdir(full.constData(), 0700), 0);
    }
    void writeBytes(const QByteArray& full, const QByteArray& content) const {
        const int fd = ::open(full.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << full.toStdString();
        ASSERT_EQ(::write(fd, content.constData(), content.size()), content.size());
        ::close(fd);
    }
    void link(const QString& target, const QString& relative) const {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), bytes(relative).constData()), 0);
    }
    TooDeepChains chains;
};

TEST_F(FolderWalkTest, CollectsSubfoldersBreadthFirstOneWholeLevelAfterTheOther) {
    for (const char* folder : {"a/a1/a2", "a/a1/a3", "b/b1", "c"}) makeFolder(folder);
    writeFile(QStringLiteral("a/file.txt"), "x");  // files are not folders
    writeFile(QStringLiteral("b/b1/file"), "x");

    Paths folders{entry()};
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

    Paths direct{entry("a"), entry("b")};
    collectSubfolders(direct, false, {});
    EXPECT_EQ(direct, (Paths{entry("a"), entry("b"), entry("a/a1"), entry("b/b1")}));
}

TEST_F(FolderWalkTest, WalksEveryNameAsItsBytesButNotHiddenFoldersOrLinks) {
    for (const char* folder : {".hidden/inner", "wh?t/inner", "st*r", "br[ck", "real/inner"})
        makeFolder(folder);
    link(root(), QStringLiteral("loop"));  // would never end if followed
    link(path(QStringLiteral("real")), QStringLiteral("shortcut"));
    // Bytes that are no valid UTF-8, as a folder name and in file names.
    const QByteArray odd = bytes() + "/caf\xe9";
    makeFolderAt(odd);
    makeFolderAt(odd + "/inner");
    writeBytes(odd + "/inner/r\xe9sum\xe9.TXT", "odd");
    writeBytes(bytes() + "/a?.txt", "q");
    writeBytes(bytes() + "/[x].txt", "b");
    writeFile(QStringLiteral("wh?t/inner/deep.txt"), "deep");
    writeFile(QStringLiteral("st*r/s.txt"), "s");
    writeFile(QStringLiteral("br[ck/b.txt"), "b");
    writeFile(QStringLiteral(".hidden/inner/h.txt"), "h");

    Paths folders{entry()};
    collectSubfolders(folders, true, {});
    EXPECT_EQ(setOf(folders),
              setOf({entry(), entry("wh?t"), entry("wh?t/inner"), entry("st*r"), entry("br[ck"),
                     entry("real"), entry("real/inner"), odd + '/', odd + "/inner/"}));

    // The files come back as the bytes to open them by.
    const Paths paths = gatherFolderFiles(bytes(), QStringLiteral("txt"), {});
    EXPECT_EQ(setOf(paths),
              setOf({bytes() + "/a?.txt", bytes() + "/[x].txt", bytes("wh?t/inner/deep.txt"),
                     bytes("st*r/s.txt"), bytes("br[ck/b.txt"), odd + "/inner/r\xe9sum\xe9.TXT"}));
    for (const QByteArray& file : paths) {
        const int fd = ::open(file.constData(), O_RDONLY);
        EXPECT_GE(fd, 0) << file.toStdString();
        ::close(fd);
    }
    // A "?" in the pattern takes a byte that is not valid UTF-8 as one character.
    EXPECT_EQ(listFolderFiles(odd + "/inner", QStringLiteral("r?sum?.txt")),
              Paths{"r\xe9sum\xe9.TXT"});
}

TEST_F(FolderWalkTest, AFailureDeepInTheWalkLeavesTheCollectionAsItWas) {
    makeFolder(QStringLiteral("near/nearer"));
    chains.make(bytes());

    const Paths given{entry(QStringLiteral("near")), entry()};
    Paths folders = given;
    try {
        collectSubfolders(folders, true, {});
        ADD_FAILURE() << "the walk went through a path the system refuses";
    } catch (const platform::FileError& error) {
        EXPECT_TRUE(contains(error, std::strerror(ENAMETOOLONG))) << error.what();
    }
    EXPECT_EQ(folders, given);
}

TEST_F(FolderWalkTest, ListsMatchingFilesHiddenOnesIncludedButNoFolders) {
    for (const char* name : {"A.TXT", "b.txt", "c.doc", "noext", ".hidden.txt"})
        writeFile(QString::fromLatin1(name), "x");
    makeFolder(QStringLiteral("folder.txt"));
    link(path(QStringLiteral("folder.txt")), QStringLiteral("linked.txt"));
    link(path(QStringLiteral("b.txt")), QStringLiteral("alias.txt"));

    // Links are passed over, whatever they lead to, and counted.
    qsizetype links = 0;
    EXPECT_EQ(setOf(listFolderFiles(bytes(), QStringLiteral("*.txt"), &links)),
              setOf({"A.TXT", "b.txt", ".hidden.txt"}));
    EXPECT_EQ(links, 2);
    EXPECT_EQ(setOf(listFolderFiles(entry(), QStringLiteral("*.*"))),
              setOf({"A.TXT", "b.txt", "c.doc", "noext", ".hidden.txt"}));
    EXPECT_EQ(listFolderFiles(bytes(), QStringLiteral("?.DOC")), Paths{"c.doc"});
    EXPECT_TRUE(listFolderFiles(bytes(), QStringLiteral("*.pdf")).isEmpty());

    const QByteArray missing = bytes(QStringLiteral("missing"));
    try {
        listFolderFiles(missing, QStringLiteral("*.*"));
        ADD_FAILURE() << "a missing folder was listed";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  std::string(std::strerror(ENOENT)) + ": " + missing.toStdString() + "/");
    }
}

TEST_F(FolderWalkTest, JoiningNeverDoublesTheRootsSlash) {
    EXPECT_EQ(joinPath("/", "etc"), QByteArray("/etc"));
    EXPECT_EQ(joinPath("/", QByteArray()), QByteArray("/"));
    EXPECT_EQ(joinPath("//usr", "a.txt"), QByteArray("/usr/a.txt"));
    EXPECT_EQ(joinPath("/home/u", "a.txt"), QByteArray("/home/u/a.txt"));
    // The root's direct subfolders, as the walk of "/" starts them.
    Paths folders{joinPath("/", QByteArray())};
    collectSubfolders(folders, false, {});
    ASSERT_GT(folders.size(), 1);
    for (const QByteArray& folder : folders)
        EXPECT_FALSE(folder.startsWith("//")) << folder.toStdString();
}

class GatherFolderFilesTest : public FolderWalkTest {
protected:
    void SetUp() override {
        FolderWalkTest::SetUp();
        for (const char* name :
             {"one.txt", "X.TXT", "~temp.txt", "a~b.txt", ".dot.txt", "noext", "sub/two.txt",
              "sub/skip.doc", "sub/inner/three.txt", ".hid/secret.txt",
              // The extension follows a dot: neither of these ends in ".txt".
              "context", "a.xtxt"})
            writeFile(QString::fromLatin1(name), "x");
    }
    QSet<QByteArray> topFiles() const {
        return setOf({bytes("one.txt"), bytes("X.TXT"), bytes("a~b.txt"), bytes(".dot.txt")});
    }
    struct Report {
        WalkStage stage;
        QByteArray folder;
        std::string message;
    };
    Paths gather(std::vector<Report>& reports, const std::function<void()>& yield = {}) const {
        return gatherFolderFiles(
            bytes(), QStringLiteral("txt"), yield,
            [&](WalkStage stage, const QByteArray& folder, const std::exception& error) {
                reports.push_back({stage, folder, error.what()});
            });
    }
};

TEST_F(GatherFolderFilesTest, GivesTheChosenFoldersFilesFirstThenLevelByLevel) {
    const Paths txt = gatherFolderFiles(bytes(), QStringLiteral("txt"), {});
    ASSERT_EQ(txt.size(), 6);
    EXPECT_EQ(setOf(txt, 0, 4), topFiles());
    EXPECT_EQ(txt[4], bytes(QStringLiteral("sub/two.txt")));
    EXPECT_EQ(txt[5], bytes(QStringLiteral("sub/inner/three.txt")));
    // A trailing "/" on the chosen folder changes nothing.
    EXPECT_EQ(gatherFolderFiles(entry(), QStringLiteral("txt"), {}), txt);

    const Paths all = gatherFolderFiles(bytes(), QStringLiteral("*"), {});
    EXPECT_EQ(setOf(all), setOf(txt) + setOf({bytes("noext"), bytes("sub/skip.doc"),
                                              bytes("context"), bytes("a.xtxt")}));
    EXPECT_TRUE(setOf(all, 0, 7).contains(bytes(QStringLiteral("noext"))));

    EXPECT_TRUE(gatherFolderFiles(bytes(), QStringLiteral("pdf"), {}).isEmpty());
}

TEST_F(GatherFolderFilesTest, LinksAreNeverFollowedButCounted) {
    // A private file outside the tree, a link to it under a harmless name,
    // a link to a file of the tree and one to a folder of the tree.
    const QTemporaryDir outside;
    const QByteArray key = QFile::encodeName(outside.filePath(QStringLiteral("id_ed25519")));
    writeBytes(key, "PRIVATE KEY");
    link(QFile::decodeName(key), QStringLiteral("sub/holiday.txt"));
    link(path(QStringLiteral("one.txt")), QStringLiteral("sub/inner/again.txt"));
    link(path(QStringLiteral("sub")), QStringLiteral("shortcut"));
    // Not counted: a link of another extension, a hidden link to a folder.
    link(path(QStringLiteral("noext")), QStringLiteral("sub/other.doc"));
    link(path(QStringLiteral("sub")), QStringLiteral(".hidden-shortcut"));

    qsizetype links = -1;
    const Paths paths = gatherFolderFiles(bytes(), QStringLiteral("txt"), {}, {}, &links);
    EXPECT_EQ(setOf(paths),
              topFiles() + setOf({bytes("sub/two.txt"), bytes("sub/inner/three.txt")}));
    EXPECT_EQ(links, 3);
}

TEST_F(GatherFolderFilesTest, EachFolderThatCannotBeListedIsReportedOnceAndTheRestIsWalked) {
    // Two folders no one can list, one of them under a name holding a line
    // break; a sibling of each is still walked.
    makeFolder(QStringLiteral("other\nside"));
    writeFile(QStringLiteral("other\nside/four.txt"), "x");
    const QByteArray refusedInSub = chains.make(bytes(QStringLiteral("sub")));
    const QByteArray refusedInOther = chains.make(bytes(QStringLiteral("other\nside")));

    std::vector<Report> reports;
    const Paths paths = gather(reports);
    EXPECT_EQ(setOf(paths), topFiles() + setOf({bytes("sub/two.txt"), bytes("sub/inner/three.txt"),
                                                bytes("other\nside/four.txt")}));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ((QSet<QByteArray>{reports[0].folder, reports[1].folder}),
              (QSet<QByteArray>{refusedInSub, refusedInOther}));
    for (const Report& report : reports) {
        EXPECT_EQ(report.stage, WalkStage::CollectingSubfolders);
        // The system's words and the folder, on one line.
        EXPECT_EQ(report.message.rfind(std::strerror(ENAMETOOLONG), 0), 0u) << report.message;
        EXPECT_EQ(report.message.find('\n'), std::string::npos);
    }
    const std::string escaped = "other\\nside/" + std::string(252, 'd');
    EXPECT_TRUE(reports[0].message.find(escaped) != std::string::npos ||
                reports[1].message.find(escaped) != std::string::npos);

    // Without anyone to report to, the failure reaches the caller.
    EXPECT_THROW(gatherFolderFiles(bytes(), QStringLiteral("txt"), {}), platform::FileError);
}

TEST_F(GatherFolderFilesTest, AFolderLockedFromItsOwnerIsReportedAndTheRestIsWalked) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads a folder of mode 000";
    makeFolder(QStringLiteral("sub/locked"));
    writeFile(QStringLiteral("sub/locked/hidden-away.txt"), "x");
    ASSERT_EQ(::chmod(bytes(QStringLiteral("sub/locked")).constData(), 0), 0);
    std::vector<Report> reports;
    const Paths paths = gather(reports);
    ::chmod(bytes(QStringLiteral("sub/locked")).constData(), 0700);
    EXPECT_EQ(setOf(paths),
              topFiles() + setOf({bytes("sub/two.txt"), bytes("sub/inner/three.txt")}));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].folder, bytes(QStringLiteral("sub/locked")));
    EXPECT_EQ(reports[0].message, std::string(std::strerror(EACCES)) + ": " +
                                      bytes(QStringLiteral("sub/locked")).toStdString());
}

TEST_F(GatherFolderFilesTest, AFolderGoneBeforeItsListingIsReportedAndPassedOver) {
    // Count the walk's turns once, then take "sub/inner", the last folder
    // listed, away at its turn: after the walk found it, before its listing
    // (the turns after it are one for each of its entries).
    int total = 0;
    gatherFolderFiles(bytes(), QStringLiteral("txt"), [&] { ++total; });
    const QString inner = path(QStringLiteral("sub/inner"));
    const qsizetype innerEntries =
        QDir(inner)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
            .size();
    ASSERT_GT(total, innerEntries);

    int turn = 0;
    std::vector<Report> reports;
    const Paths paths = gather(reports, [&] {
        if (++turn == total - innerEntries) {
            ASSERT_TRUE(QDir(inner).removeRecursively());
        }
    });
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].stage, WalkStage::ListingFiles);
    EXPECT_EQ(reports[0].folder, QFile::encodeName(inner));
    EXPECT_EQ(paths.size(), 5);
    EXPECT_EQ(paths.last(), bytes(QStringLiteral("sub/two.txt")));
}

}  // namespace
