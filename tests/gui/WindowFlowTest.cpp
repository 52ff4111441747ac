// Start-up, the automatic login and the moves between the two windows, with
// real stored settings and a real SQLite database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "core/platform/Settings.h"
#include "demo/DemoDatabase.h"
#include "fixtures/FillLogin.h"
#include "fixtures/Keyring.h"
#include "fixtures/RecordingShell.h"
#include "fixtures/ScriptedDialogs.h"
#include "fixtures/SqliteDatabase.h"
#include "fixtures/TestEnvironment.h"
#include "fixtures/TransferControls.h"
#include "gui/LoginWindow.h"
#include "gui/TransferWindow.h"

namespace {

// Fixture with scripted dialogs, a recording shell and a SQLite database of its own. The two
// tables made in SetUp are why every full table list counts 2.
class WindowFlowTest : public TempFolderTest {
protected:
    ScriptedDialogs dialogs;
    RecordingShell shell;
    SqliteDatabase db;

    void SetUp() override {
        TempFolderTest::SetUp();
        // Pictures has a second field, data, picked by index in the tests below. Documents has a
        // single binary field.
        db.exec("CREATE TABLE Pictures (id integer, data longvarbinary)");
        db.exec("CREATE TABLE Documents (body varbinary(100))");
    }
    // Writes the five login fields into the settings store, which each new LoginWindow reads in
    // start().
    void storeLogin(const catalogue::LoginFields& login) {
        platform::saveSetting(platform::setting::MSServer, login.server);
        platform::saveSetting(platform::setting::MSPort, login.port);
        platform::saveSetting(platform::setting::MSUser, login.user);
        platform::saveSetting(platform::setting::MSPassword, login.password);
        platform::saveSetting(platform::setting::MSDatabase, login.database);
    }
};

TEST_F(WindowFlowTest, AWorkingStoredLoginOpensStraightOnTheTransferWindow) {
    // With a login stored that works, start() connects on its own.
    storeLogin(db.login());
    gui::LoginWindow loginWindow(dialogs, shell);
    loginWindow.start();
    ASSERT_TRUE(loginWindow.isTransferWindowLoaded());
    EXPECT_TRUE(loginWindow.transferWindow().isVisible());
    // The transfer window is shown, while the login window stays hidden. Both panels list the two
    // tables, and no box appears.
    EXPECT_FALSE(loginWindow.isVisible());  // hidden, and never shown
    EXPECT_EQ(downloadOf(loginWindow.transferWindow()).tableList->count(), 2);
    EXPECT_EQ(uploadOf(loginWindow.transferWindow()).tableList->count(), 2);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(WindowFlowTest, AnyOfTheFourFieldsEmptyMeansNoAutomaticLogin) {
    // SQLite ignores server, user and password, so a login attempt would
    // succeed: only the emptiness rule can keep it from being made.
    const std::pair<platform::SettingKey, const char*> blanks[] = {
        {platform::setting::MSServer, "server"},
        {platform::setting::MSUser, "user"},
        {platform::setting::MSPassword, "password"},
        {platform::setting::MSDatabase, "database"}};
    // Each pass restores a full login and then blanks one of the four required fields. A new
    // LoginWindow reads the store afresh, stays visible and does not connect.
    for (const auto& [key, what] : blanks) {
        storeLogin(db.login());
        platform::saveSetting(key, QString());
        gui::LoginWindow loginWindow(dialogs, shell);
        loginWindow.start();
        EXPECT_FALSE(loginWindow.isTransferWindowLoaded()) << what;
        EXPECT_TRUE(loginWindow.isVisible()) << what;
    }
}

// With the stored authentication set to kerberos, the blank user and password of every case are
// allowed. Only a blank server or database prevents the automatic login.
TEST_F(WindowFlowTest, AKerberosLoginNeedsOnlyServerAndDatabaseToLogInAutomatically) {
    // The ticket stands for user and password; SQLite takes the login as it is.
    struct Case {
        const char* blank;
        bool logsIn;
    } cases[] = {{"user and password", true}, {"server", false}, {"database", false}};
    for (const Case& c : cases) {
        catalogue::LoginFields login = db.login();
        login.user.clear();
        login.password.clear();
        // The case's text chooses which extra field is blanked; "user and password" blanks nothing
        // more.
        if (QLatin1String(c.blank) == QLatin1String("server")) login.server.clear();
        if (QLatin1String(c.blank) == QLatin1String("database")) login.database.clear();
        storeLogin(login);
        platform::saveSetting(platform::setting::Authentication, QStringLiteral("kerberos"));
        gui::LoginWindow loginWindow(dialogs, shell);
        loginWindow.start();
        EXPECT_EQ(loginWindow.transferWindowShown(), c.logsIn) << c.blank;
    }
}

// The port is not among the fields that must be filled, so a blank port still logs in.
TEST_F(WindowFlowTest, AnEmptyPortStillLogsInAutomatically) {
    catalogue::LoginFields login = db.login();
    login.port = QString();
    storeLogin(login);
    gui::LoginWindow loginWindow(dialogs, shell);
    loginWindow.start();
    EXPECT_TRUE(loginWindow.transferWindowShown());
}

// The stored database path points nowhere, so the automatic attempt fails.
TEST_F(WindowFlowTest, AFailedAutomaticLoginShowsNothingAndKeepsTheRestoredFields) {
    catalogue::LoginFields login = db.login();
    login.database = QStringLiteral("/nonexistent-folder/deeper/x.db");
    storeLogin(login);
    gui::LoginWindow loginWindow(dialogs, shell);
    const LoginControls loginUi(loginWindow);
    loginWindow.start();
    // The failure is silent: the login window is shown with the stored fields, the database path
    // included, so the user can correct them.
    EXPECT_TRUE(loginWindow.isVisible());
    EXPECT_FALSE(loginWindow.isTransferWindowLoaded());
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(loginUi.databaseEdit->text(), login.database);
}

TEST_F(WindowFlowTest, NextWithAWrongLoginSaysWhyAndChangesNothing) {
    storeLogin(db.login());
    gui::LoginWindow loginWindow(dialogs, shell);
    const LoginControls loginUi(loginWindow);
    loginWindow.start();
    // Back on the login window, which now holds the transfer window's earlier lists.
    loginWindow.transferWindow().onSwitchDatabaseClicked();  // back to the login window
    ASSERT_TRUE(loginWindow.isVisible());
    loginUi.databaseEdit->setText(QStringLiteral("/nonexistent-folder/deeper/x.db"));
    QTest::mouseClick(loginUi.nextButton, Qt::LeftButton);
    // The message explains why, and nothing moves: the login window stays up, the transfer window
    // stays hidden, and its lists keep the two old tables.
    EXPECT_TRUE(loginWindow.isVisible());
    EXPECT_FALSE(loginWindow.transferWindow().isVisible());
    EXPECT_EQ(downloadOf(loginWindow.transferWindow()).tableList->count(),
              2);  // the old entries stay
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral(
                  "Could not connect. Please check with your administrator.\r\rThere is no "
                  "database file /nonexistent-folder/deeper/x.db: SQLite, standing in for SQL "
                  "Server here, opens only a database file that exists.\r[SQLite]connect "
                  "failed")});
}

TEST_F(WindowFlowTest, AFailureOnTheWorkerIsReportedWithItsStepAndTheWindowsGoOn) {
    gui::LoginWindow loginWindow(dialogs, shell);
    const LoginControls loginUi(loginWindow);
    // The fields are filled with a login that works.
    FillLogin(loginWindow, db.login());
    // Typed while the login is waited for: each step reads the fields as
    // they stand when it starts, so the login works and both lists fail.
    QMetaObject::invokeMethod(
        &loginWindow,
        [&] { loginUi.databaseEdit->setText(QStringLiteral("/nonexistent-folder/x.db")); },
        Qt::QueuedConnection);
    loginWindow.onNextClicked();
    ASSERT_EQ(dialogs.shown.size(), 2u);
    // Each box carries the step number given here, 102 for the first and 104 for the second, after
    // the driver's "connect failed" text.
    for (const auto& [box, step] : {std::pair{dialogs.shown[0], 102}, {dialogs.shown[1], 104}}) {
        EXPECT_EQ(box.title, QStringLiteral("Application Error"));
        EXPECT_TRUE(box.text.startsWith(
            QStringLiteral("[SQLite]connect failed\r\nin Vantrel11/7/2013.Form1.PushButton2_Click "
                           "at line ") +
            QString::number(step)))
            << box.text.toStdString();
    }
    // Despite both failures, the transfer window is shown.
    EXPECT_TRUE(loginWindow.transferWindowShown());
}

TEST_F(WindowFlowTest, ANewLoginEmptiesBothFieldListsSoNoOldFieldIsUsed) {
    storeLogin(db.login());
    gui::LoginWindow loginWindow(dialogs, shell);
    const LoginControls loginUi(loginWindow);
    loginWindow.start();
    gui::TransferWindow& transferWindow = loginWindow.transferWindow();
    // Pictures is picked in both panels, then its second field.
    for (QListWidget* tables :
         {downloadOf(transferWindow).tableList, uploadOf(transferWindow).tableList})
        tables->findItems(QStringLiteral("Pictures"), Qt::MatchExactly).first()->setSelected(true);
    for (QListWidget* fields :
         {downloadOf(transferWindow).fieldList, uploadOf(transferWindow).fieldList}) {
        ASSERT_EQ(fields->count(), 2);
        fields->item(1)->setSelected(true);
    }
    // Switching back and pressing Next logs in anew.
    QTest::mouseClick(switchButtonOf(transferWindow), Qt::LeftButton);
    QTest::mouseClick(loginUi.nextButton, Qt::LeftButton);
    ASSERT_TRUE(transferWindow.isVisible());
    // Both field lists are emptied, so no field of the earlier login can be used.
    EXPECT_EQ(downloadOf(transferWindow).fieldList->count(), 0);
    EXPECT_EQ(uploadOf(transferWindow).fieldList->count(), 0);
    // "Download" asks for a field instead of trying a table with no name.
    QTest::mouseClick(downloadOf(transferWindow).downloadButton, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Please select blob field.")});
}

TEST_F(WindowFlowTest, TheTableAndFieldPickedArePickedAgainAtTheNextStartUnderTheSameLogin) {
    storeLogin(db.login());
    // Reads the selected item of the download table, download field, upload table and upload field
    // lists, in that order, with an empty string for an empty selection.
    const auto pickedIn = [](gui::TransferWindow& window) {
        QStringList picked;
        for (QListWidget* list : {downloadOf(window).tableList, downloadOf(window).fieldList,
                                  uploadOf(window).tableList, uploadOf(window).fieldList})
            picked << (list->selectedItems().isEmpty() ? QString()
                                                       : list->selectedItems().first()->text());
        return picked;
    };
    {
        gui::LoginWindow loginWindow(dialogs, shell);
        loginWindow.start();
        gui::TransferWindow& window = loginWindow.transferWindow();
        EXPECT_EQ(pickedIn(window), QStringList({"", "", "", ""}));  // nothing remembered yet
        downloadOf(window).tableList->setCurrentRow(downloadOf(window).tableList->row(
            downloadOf(window).tableList->findItems("Pictures", Qt::MatchExactly).first()));
        // Row 1 of the Pictures fields is data. No upload field is picked, so the fourth entry
        // stays empty below.
        downloadOf(window).fieldList->setCurrentRow(1);
        uploadOf(window).tableList->setCurrentRow(uploadOf(window).tableList->row(
            uploadOf(window).tableList->findItems("Documents", Qt::MatchExactly).first()));
    }
    {
        gui::LoginWindow loginWindow(dialogs, shell);
        const LoginControls loginUi(loginWindow);
        loginWindow.start();
        gui::TransferWindow& window = loginWindow.transferWindow();
        ASSERT_TRUE(window.isVisible());
        // The picks come back under the same login, and the download field list is filled for
        // Pictures.
        EXPECT_EQ(pickedIn(window), QStringList({"Pictures", "data", "Documents", ""}));
        EXPECT_EQ(downloadOf(window).fieldList->count(), 2);
        // Within the run, a new "Next >" picks nothing again.
        QTest::mouseClick(switchButtonOf(window), Qt::LeftButton);
        QTest::mouseClick(loginUi.nextButton, Qt::LeftButton);
        EXPECT_EQ(pickedIn(window), QStringList({"", "", "", ""}));
    }
    {
        // Another login (here another user) has picks of its own.
        catalogue::LoginFields other = db.login();
        // Only the user differs, which is enough for the picks of the first login not to be
        // applied.
        other.user = QStringLiteral("someone-else");
        storeLogin(other);
        gui::LoginWindow loginWindow(dialogs, shell);
        loginWindow.start();
        ASSERT_TRUE(loginWindow.transferWindowShown());
        EXPECT_EQ(pickedIn(loginWindow.transferWindow()), QStringList({"", "", "", ""}));
    }
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(WindowFlowTest, SwitchingBackKeepsTheEditsAndNextRefillsBothLists) {
    storeLogin(db.login());
    gui::LoginWindow loginWindow(dialogs, shell);
    const LoginControls loginUi(loginWindow);
    loginWindow.start();
    gui::TransferWindow& transferWindow = loginWindow.transferWindow();
    QTest::mouseClick(switchButtonOf(transferWindow), Qt::LeftButton);
    EXPECT_TRUE(loginWindow.isVisible());
    EXPECT_FALSE(transferWindow.isVisible());

    // The user's edits stand; the store is not read again.
    loginUi.serverEdit->setText(QStringLiteral("edited-server"));
    platform::saveSetting(platform::setting::MSServer, QStringLiteral("other"));
    QTest::mouseClick(switchButtonOf(transferWindow), Qt::LeftButton);
    EXPECT_EQ(loginUi.serverEdit->text(), QStringLiteral("edited-server"));

    // A second database: "Next >" replaces both lists.
    SqliteDatabase other;
    other.exec("CREATE TABLE Only (x integer)");
    loginUi.databaseEdit->setText(other.file());
    QTest::mouseClick(loginUi.nextButton, Qt::LeftButton);
    EXPECT_TRUE(transferWindow.isVisible());
    EXPECT_FALSE(loginWindow.isVisible());
    // Next replaces each panel's list with the new database's single table, not appending to the
    // old two.
    EXPECT_EQ(downloadOf(transferWindow).tableList->count(), 1);
    EXPECT_EQ(uploadOf(transferWindow).tableList->count(), 1);
    EXPECT_EQ(downloadOf(transferWindow).tableList->item(0)->text(), QStringLiteral("Only"));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(WindowFlowTest, ASecondNextWhileTheTablesAreListedListsNothingTwice) {
    gui::LoginWindow loginWindow(dialogs, shell);
    FillLogin(loginWindow, db.login());
    // The press arrives while the first one is listing the tables.
    QTimer::singleShot(0, &loginWindow, [&] { loginWindow.onNextClicked(); });
    loginWindow.onNextClicked();
    // Each list still holds the two tables once, not four.
    EXPECT_EQ(downloadOf(loginWindow.transferWindow()).tableList->count(), 2);
    EXPECT_EQ(uploadOf(loginWindow.transferWindow()).tableList->count(), 2);
}

TEST_F(WindowFlowTest, ClosingEitherWindowEndsTheProgram) {
    storeLogin(db.login());
    gui::LoginWindow loginWindow(dialogs, shell);
    // Counts the unloaded signal, which each close below must emit once.
    QSignalSpy ended(&loginWindow, &gui::LoginWindow::unloaded);
    loginWindow.start();
    // Closing the transfer window while the login window is hidden emits unloaded.
    loginWindow.transferWindow().close();  // the login window is hidden meanwhile
    EXPECT_EQ(ended.count(), 1);
    // Showing and closing the login window emits unloaded a second time.
    loginWindow.show();
    loginWindow.close();
    EXPECT_EQ(ended.count(), 2);
}

// Under tests/fixtures/with-keyring.sh: a real keyring of the test's own.
class WindowFlowKeyringTest : public WindowFlowTest {
protected:
    void SetUp() override {
        WindowFlowTest::SetUp();
        clearKeyring();
    }
};

TEST_F(WindowFlowKeyringTest,
       AnEarlierVersionsPasswordMovesToTheKeyringAndStillLogsInAutomatically) {
    const catalogue::LoginFields login = db.login();
    storeLogin(login);
    // The keyring account is user@server:port, built from the stored login.
    const QString account =
        login.user + QLatin1Char('@') + login.server + QLatin1Char(':') + login.port;
    // On run 1 the password is moved out of the settings into the keyring. On run 2 it is read
    // back from there. Both runs log in automatically, leave the settings password empty and show
    // no KeyringNotice widget.
    for (int run = 1; run <= 2; ++run) {  // moved on the first, read back on the second
        gui::LoginWindow loginWindow(dialogs, shell);
        const LoginControls loginUi(loginWindow);
        loginWindow.start();
        ASSERT_TRUE(loginWindow.transferWindowShown()) << run;
        EXPECT_EQ(loginUi.passwordEdit->text(), QStringLiteral("secret"));
        EXPECT_EQ(platform::getSetting(platform::setting::MSPassword), QString());
        EXPECT_EQ(keyringEntry(account), QStringLiteral("secret"));
        EXPECT_TRUE(loginWindow.findChildren<QWidget*>(QStringLiteral("KeyringNotice")).isEmpty());
    }
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(WindowFlowKeyringTest, TheDemoKeepsItsPasswordInItsOwnSettingsAndNeverInTheKeyring) {
    // Builds the demo's database and its settings inside the temporary folder.
    const demo::Layout layout = demo::layoutIn(path(QStringLiteral("demo")));
    demo::createDatabase(layout);
    demo::seedSettings(layout);
    // Points the settings lookup at the demo's configuration folder, so start() reads the demo's
    // login.
    qputenv("XDG_CONFIG_HOME", layout.configFolder.toLocal8Bit());
    {
        gui::LoginWindow loginWindow(dialogs, shell);
        const LoginControls loginUi(loginWindow);
        loginWindow.start();
        ASSERT_TRUE(loginWindow.transferWindowShown());
        // A new password is typed, and then the window is destroyed at the end of the block.
        loginUi.passwordEdit->setText(QStringLiteral("demo2"));
    }
    // After the window is gone, the new password is found in the demo's settings, the keyring
    // holds no entry, and no box was shown.
    EXPECT_EQ(platform::getSetting(platform::setting::MSPassword), QStringLiteral("demo2"));
    EXPECT_EQ(keyringEntries(), QString());
    EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace
