// Files written aside and renamed into place, on real files in a temporary
// folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <functional>
#include <vector>

#include "core/platform/AsideBatch.h"
#include "core/platform/FileSystem.h"
#include "fixtures/TestEnvironment.h"

namespace {

class AsideFileTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        savedUmask_ = ::umask(022);
    }
    void TearDown() override {
        ::umask(savedUmask_);
        TempFolderTest::TearDown();
    }
    QByteArray bytes(const char* relative) const { return QFile::encodeName(path(relative)); }
    static mode_t modeOf(const QByteArray& file) {
        struct stat info;
        return ::lstat(file.constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

private:
    mode_t savedUmask_ = 0;
};

TEST_F(AsideFileTest, AReplacedFileHandsOnOnlyItsOwnersPermissionBits) {
    // What sits at the target name, and the mode the new file gets; 0644 is
    // that of any new file under the umask 022.
    struct Case {
        const char* what;
        std::function<void(const QByteArray& target)> plant;
        mode_t expected;
    };
    const QByteArray setuidFile = bytes("elsewhere");
    const auto ownFile = [this](mode_t mode) {
        return [this, mode](const QByteArray& target) {
            QFile old(QFile::decodeName(target));
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.close();
            ASSERT_EQ(::chmod(target.constData(), mode), 0);
        };
    };
    const std::vector<Case> cases = {
        {"an own private file", ownFile(0600), 0600},
        {"an own setuid, setgid, sticky, world-writable file", ownFile(06777), 0775},
        {"a link to a setuid file",
         [&](const QByteArray& target) {
             ASSERT_EQ(::symlink(setuidFile.constData(), target.constData()), 0);
         },
         0644},
        {"a pipe",
         [](const QByteArray& target) { ASSERT_EQ(::mkfifo(target.constData(), 0600), 0); }, 0644},
        {"another user's private file",
         [&](const QByteArray& target) {
             ownFile(0600)(target);
             if (::chown(target.constData(), 65534, 65534) != 0)
                 GTEST_SKIP() << "only root can give a file away";
         },
         0644},
    };
    writeFile(QStringLiteral("elsewhere"), "kept");
    ASSERT_EQ(::chmod(setuidFile.constData(), 06777), 0);
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray target = bytes("target") + QByteArray::number(++number);
        c.plant(target);
        if (IsSkipped() || HasFatalFailure()) return;
        platform::AsideFile file(target);
        file.write(std::span<const char>("new", 3));
        file.commit();
        EXPECT_EQ(modeOf(target), c.expected);
    }
    // What a link led to is neither changed nor written.
    EXPECT_EQ(modeOf(setuidFile), 06777u);
    QFile elsewhere(QFile::decodeName(setuidFile));
    ASSERT_TRUE(elsewhere.open(QIODevice::ReadOnly));
    EXPECT_EQ(elsewhere.readAll(), QByteArray("kept"));
}

// A batch is due at its limit of files, of bytes or of waiting, whichever
// comes first; until its commit the targets are untouched.
TEST_F(AsideFileTest, ABatchIsDueAtItsLimitOfFilesBytesOrTime) {
    using std::chrono::hours;
    using std::chrono::milliseconds;
    struct Case {
        const char* what;
        platform::AsideBatch::Limits limits;
        std::vector<int> sizes;  // of the files added; due after the last only
    };
    const std::vector<Case> cases = {
        {"three files", {3, 1 << 20, hours(1)}, {1, 1, 1}},
        {"ten bytes", {64, 10, hours(1)}, {6, 4}},
        {"no time at all", {64, 1 << 20, milliseconds(0)}, {1}},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::AsideBatch batch(c.limits);
        EXPECT_FALSE(batch.due());  // an empty batch never is
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            EXPECT_FALSE(batch.due());
            auto file =
                std::make_unique<platform::AsideFile>(bytes("t") + QByteArray::number(++number));
            file->write(std::span<const char>(QByteArray(c.sizes[i], 'x')));
            batch.add(std::move(file));
        }
        EXPECT_TRUE(batch.due());
        EXPECT_FALSE(QFile::exists(path("t") + QString::number(number)));
        const auto outcomes = batch.commit();
        ASSERT_EQ(outcomes.size(), c.sizes.size());
        EXPECT_FALSE(outcomes.back().failure.has_value());
        EXPECT_EQ(QFile(path("t") + QString::number(number)).size(), c.sizes.back());
        EXPECT_TRUE(batch.empty());
    }
}

}  // namespace
