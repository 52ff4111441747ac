// Where the login password is kept. PasswordStoreTest runs without a
// session bus (no keyring answers); PasswordStoreKeyringTest runs under
// tests/fixtures/with-keyring.sh, against a real GNOME Keyring of its own,
// read back through secret-tool.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <future>
#include <thread>

#include "core/platform/PasswordStore.h"
#include "core/platform/Settings.h"
#include "fixtures/Keyring.h"
#include "fixtures/TestEnvironment.h"

namespace {

using platform::PasswordHome;
using platform::PasswordOwner;

class PasswordStoreTest : public TempFolderTest {
protected:
    QString file() const { return platform::settingsFilePath(); }
    // The settings file as the window leaves it for a login.
    void saveLogin(const PasswordOwner& owner, const QString& password) {
        platform::saveSetting(platform::setting::MSServer, owner.server);
        platform::saveSetting(platform::setting::MSPort, owner.port);
        platform::saveSetting(platform::setting::MSUser, owner.user);
        platform::saveSetting(platform::setting::MSPassword, password);
    }
    QString filePassword() const {
        return platform::getSettingIn(file(), platform::setting::MSPassword);
    }
    const PasswordOwner sa{QStringLiteral("db1\\SQLEXPRESS"), QStringLiteral("1433"),
                           QStringLiteral("sa")};
};

TEST_F(PasswordStoreTest, EachLoginHasAnEntryOfItsOwn) {
    EXPECT_EQ(platform::keyringAccount(sa), QStringLiteral("sa@db1\\SQLEXPRESS:1433"));
    // "@", ":" and "%" inside a part cannot make two logins meet.
    EXPECT_NE(
        platform::keyringAccount({QStringLiteral("b@c"), QStringLiteral("1"), QStringLiteral("a")}),
        platform::keyringAccount(
            {QStringLiteral("c"), QStringLiteral("1"), QStringLiteral("a@b")}));
    EXPECT_EQ(platform::keyringAccount(
                  {QStringLiteral("h:1"), QStringLiteral(""), QStringLiteral("a%40")}),
              QStringLiteral("a%2540@h%3A1:"));
}

TEST_F(PasswordStoreTest, WithoutAKeyringTheFileKeepsThePasswordOfItsOwnLogin) {
    EXPECT_EQ(platform::storePassword(sa, QStringLiteral("pw"), file()),
              PasswordHome::FallbackFile);
    EXPECT_EQ(filePassword(), QStringLiteral("pw"));
    saveLogin(sa, QStringLiteral("pw"));
    const platform::SavedPassword saved = platform::loadPassword(sa, file(), true);
    EXPECT_EQ(saved.password, QStringLiteral("pw"));
    EXPECT_EQ(saved.home, PasswordHome::FallbackFile);
    EXPECT_EQ(filePassword(), QStringLiteral("pw"));  // nowhere to move it
    // The file's password is its own login's, not another's.
    EXPECT_EQ(platform::loadPassword({sa.server, sa.port, QStringLiteral("other")}, file(), false)
                  .password,
              QString());
}

TEST_F(PasswordStoreTest, AStoreThatCannotBeWrittenKeepsNoPasswordAndSaysSo) {
    platform::setSettingsFailureReporter([](const QString&) {});
    ASSERT_TRUE(QDir().mkpath(file()));  // a folder where the file should be
    EXPECT_EQ(platform::storePassword(sa, QStringLiteral("pw"), file()), PasswordHome::NotSaved);
    std::promise<PasswordHome> later;
    platform::storePasswordLater(sa, QStringLiteral("pw"), file(),
                                 [&](PasswordHome home) { later.set_value(home); });
    EXPECT_EQ(later.get_future().get(), PasswordHome::NotSaved);
    platform::setSettingsFailureReporter({});
}

// Every keyring call runs on one thread that lives as long as the program;
// a call that hangs there leaves the others to their time-out, and they
// answer with the file instead of waiting for good.
TEST_F(PasswordStoreTest, AHangingKeyringCallLeavesTheOthersToTheFileOnTheOneKeyringThread) {
    using namespace std::chrono_literals;
    std::thread::id first;
    platform::storePasswordLater(sa, QString(), file(),
                                 [&](PasswordHome) { first = std::this_thread::get_id(); });
    ASSERT_TRUE(platform::waitForStoredPasswords(10s));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread::id second;
    std::promise<void> entered;  // the second call has stored, and hangs now
    platform::storePasswordLater(sa, QString(), file(), [&, released](PasswordHome) {
        second = std::this_thread::get_id();
        entered.set_value();
        released.wait();
    });
    entered.get_future().wait();
    saveLogin(sa, QStringLiteral("in file"));
    const platform::SavedPassword late = platform::loadPassword(sa, file(), true, 50ms);
    EXPECT_EQ(late.password, QStringLiteral("in file"));
    EXPECT_EQ(late.home, PasswordHome::FallbackFile);
    EXPECT_EQ(platform::storePassword(sa, QStringLiteral("new"), file(), 50ms),
              PasswordHome::FallbackFile);
    EXPECT_EQ(filePassword(), QStringLiteral("new"));
    EXPECT_FALSE(platform::waitForStoredPasswords(50ms));
    release.set_value();
    ASSERT_TRUE(platform::waitForStoredPasswords(10s));
    EXPECT_EQ(second, first);  // the same thread, after a wait for it too
}

class PasswordStoreKeyringTest : public PasswordStoreTest {
protected:
    void SetUp() override {
        PasswordStoreTest::SetUp();
        clearKeyring();
    }
};

TEST_F(PasswordStoreKeyringTest, EachLoginKeepsItsOwnPasswordInTheKeyringNotInTheFile) {
    saveLogin(sa, QStringLiteral("old"));
    const PasswordOwner otherUser{sa.server, sa.port, QStringLiteral("reader")};
    const PasswordOwner otherPort{sa.server, QStringLiteral("1500"), sa.user};
    EXPECT_EQ(platform::storePassword(sa, QStringLiteral("pw-sa"), file()), PasswordHome::Keyring);
    EXPECT_EQ(platform::storePassword(otherUser, QStringLiteral("pw-reader"), file()),
              PasswordHome::Keyring);
    EXPECT_EQ(platform::storePassword(otherPort, QStringLiteral("pw-1500"), file()),
              PasswordHome::Keyring);
    EXPECT_EQ(filePassword(), QString());  // also the earlier one is gone
    EXPECT_EQ(keyringEntry(QStringLiteral("sa@db1\\SQLEXPRESS:1433")), QStringLiteral("pw-sa"));
    EXPECT_EQ(keyringEntry(QStringLiteral("reader@db1\\SQLEXPRESS:1433")),
              QStringLiteral("pw-reader"));
    EXPECT_EQ(keyringEntry(QStringLiteral("sa@db1\\SQLEXPRESS:1500")), QStringLiteral("pw-1500"));
    const platform::SavedPassword saved = platform::loadPassword(otherUser, file(), true);
    EXPECT_EQ(saved.password, QStringLiteral("pw-reader"));
    EXPECT_EQ(saved.home, PasswordHome::Keyring);
    // An emptied password removes its login's entry only.
    EXPECT_EQ(platform::storePassword(otherUser, QString(), file()), PasswordHome::Keyring);
    EXPECT_EQ(keyringEntry(QStringLiteral("reader@db1\\SQLEXPRESS:1433")), QString());
    EXPECT_EQ(platform::loadPassword(sa, file(), true).password, QStringLiteral("pw-sa"));
}

TEST_F(PasswordStoreKeyringTest, AnEarlierVersionsFilePasswordMovesIntoTheKeyring) {
    saveLogin(sa, QStringLiteral("from-file"));
    // Reading alone (quorvale-cli) uses it and leaves the file as it is.
    EXPECT_EQ(platform::loadPassword(sa, file(), false).password, QStringLiteral("from-file"));
    EXPECT_EQ(filePassword(), QStringLiteral("from-file"));
    EXPECT_EQ(keyringEntry(QStringLiteral("sa@db1\\SQLEXPRESS:1433")), QString());
    // The start-up moves it.
    const platform::SavedPassword moved = platform::loadPassword(sa, file(), true);
    EXPECT_EQ(moved.password, QStringLiteral("from-file"));
    EXPECT_EQ(moved.home, PasswordHome::Keyring);
    EXPECT_EQ(filePassword(), QString());
    EXPECT_EQ(keyringEntry(QStringLiteral("sa@db1\\SQLEXPRESS:1433")), QStringLiteral("from-file"));
    EXPECT_EQ(platform::loadPassword(sa, file(), true).password, QStringLiteral("from-file"));
}

TEST_F(PasswordStoreKeyringTest, SettingsThatKeepThePasswordThemselvesNeverReachTheKeyring) {
    platform::saveSetting(platform::setting::PasswordInFile, QStringLiteral("1"));
    saveLogin(sa, QStringLiteral("demo"));
    EXPECT_EQ(platform::loadPassword(sa, file(), true).home, PasswordHome::SettingsFile);
    EXPECT_EQ(platform::storePassword(sa, QStringLiteral("demo2"), file()),
              PasswordHome::SettingsFile);
    EXPECT_EQ(filePassword(), QStringLiteral("demo2"));
    EXPECT_EQ(keyringEntries(), QString());
}

// Under tests/fixtures/with-keyring.sh --locked: a keyring that refuses.
class PasswordStoreLockedKeyringTest : public PasswordStoreTest {};

TEST_F(PasswordStoreLockedKeyringTest, ALockedKeyringThatRefusesLeavesThePasswordInTheFile) {
    saveLogin(sa, QString());
    EXPECT_EQ(platform::storePassword(sa, QStringLiteral("pw"), file()),
              PasswordHome::FallbackFile);
    EXPECT_EQ(filePassword(), QStringLiteral("pw"));
    const platform::SavedPassword saved = platform::loadPassword(sa, file(), true);
    EXPECT_EQ(saved.password, QStringLiteral("pw"));
    EXPECT_EQ(saved.home, PasswordHome::FallbackFile);
    EXPECT_EQ(filePassword(), QStringLiteral("pw"));
}

}  // namespace
