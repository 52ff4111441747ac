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

#include "app/Form2.h"
#include "connection/Form1.h"
#include "fixtures/FillLogin.h"
#include "fixtures/RecordingShell.h"
#include "fixtures/ScriptedDialogs.h"
#include "fixtures/SqliteDatabase.h"
#include "fixtures/TestEnvironment.h"
#include "platform/Settings.h"

namespace {

// Each test gets a temporary folder, captured dialogs and links, and a SQLite database with two
// tables, so a successful login lists two entries on each side.
class WindowFlowTest : public TempFolderTest {
protected:
    ScriptedDialogs dialogs;
    RecordingShell shell;
    SqliteDatabase db;

    void SetUp() override {
        // Runs the base set-up before creating the two tables the tests count on.
        TempFolderTest::SetUp();
        db.exec("CREATE TABLE Pictures (id integer, data longvarbinary)");
        db.exec("CREATE TABLE Documents (body varbinary(100))");
    }
    // Writes the five login settings that Form1 reads on Start; callers then blank or change
    // single entries.
    void storeLogin(const LoginFields& login) {
        Settings::SaveSetting(setting::MSServer, login.server);
        Settings::SaveSetting(setting::MSPort, login.port);
        Settings::SaveSetting(setting::MSUser, login.user);
        Settings::SaveSetting(setting::MSPassword, login.password);
        Settings::SaveSetting(setting::MSDatabase, login.database);
    }
};

TEST_F(WindowFlowTest, AWorkingStoredLoginOpensStraightOnTheTransferWindow) {
    storeLogin(db.login());
    Form1 form1(dialogs, shell);
    // Start reads the stored login and, with the required fields filled and a working connection,
    // opens the transfer window without any click.
    form1.Start();
    ASSERT_TRUE(form1.isForm2Loaded());
    EXPECT_TRUE(form1.form2().isVisible());
    EXPECT_FALSE(form1.isVisible());  // hidden, and never shown
    EXPECT_EQ(form1.form2().List1->count(), 2);
    EXPECT_EQ(form1.form2().List4->count(), 2);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(WindowFlowTest, AnyOfTheFourFieldsEmptyMeansNoAutomaticLogin) {
    // SQLite ignores server, user and password, so a login attempt would
    // succeed: only the emptiness rule can keep it from being made.
    const std::pair<SettingKey, const char*> blanks[] = {{setting::MSServer, "server"},
                                                         {setting::MSUser, "user"},
                                                         {setting::MSPassword, "password"},
                                                         {setting::MSDatabase, "database"}};
    // Each pass restores the full login, blanks one key and builds a new Form1, so only that one
    // field is empty when Start runs.
    for (const auto& [key, what] : blanks) {
        storeLogin(db.login());
        Settings::SaveSetting(key, QString());
        Form1 form1(dialogs, shell);
        form1.Start();
        EXPECT_FALSE(form1.isForm2Loaded()) << what;
        EXPECT_TRUE(form1.isVisible()) << what;
    }
}

// The port is not one of the required fields: with it empty, Start still reaches the transfer
// window.
TEST_F(WindowFlowTest, AnEmptyPortStillLogsInAutomatically) {
    LoginFields login = db.login();
    login.port = QString();
    storeLogin(login);
    Form1 form1(dialogs, shell);
    form1.Start();
    EXPECT_TRUE(form1.transferWindowShown());
}

TEST_F(WindowFlowTest, AFailedAutomaticLoginShowsNothingAndKeepsTheRestoredFields) {
    LoginFields login = db.login();
    // A database path inside folders that do not exist cannot be opened, so the automatic login
    // fails.
    login.database = QStringLiteral("/nonexistent-folder/deeper/x.db");
    storeLogin(login);
    Form1 form1(dialogs, shell);
    form1.Start();
    EXPECT_TRUE(form1.isVisible());
    EXPECT_FALSE(form1.isForm2Loaded());
    // A failed automatic attempt stays silent: no dialog appears, and the login window shows the
    // restored values for the user to correct.
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(form1.Text4->text(), login.database);
}

TEST_F(WindowFlowTest, NextWithAWrongLoginChangesNothing) {
    storeLogin(db.login());
    Form1 form1(dialogs, shell);
    form1.Start();
    // PushButton6 hides the transfer window and shows the login window again.
    form1.form2().PushButton6_Click();  // back to the login window
    ASSERT_TRUE(form1.isVisible());
    form1.Text4->setText(QStringLiteral("/nonexistent-folder/deeper/x.db"));
    QTest::mouseClick(form1.PushButton2, Qt::LeftButton);
    EXPECT_TRUE(form1.isVisible());
    EXPECT_FALSE(form1.form2().isVisible());
    // A failed Next keeps the table lists from the earlier login rather than clearing them.
    EXPECT_EQ(form1.form2().List1->count(), 2);  // the old entries stay
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(WindowFlowTest, SwitchingBackKeepsTheEditsAndNextRefillsBothLists) {
    storeLogin(db.login());
    Form1 form1(dialogs, shell);
    form1.Start();
    Form2& form2 = form1.form2();
    QTest::mouseClick(form2.PushButton6, Qt::LeftButton);
    EXPECT_TRUE(form1.isVisible());
    EXPECT_FALSE(form2.isVisible());

    // The user's edits stand; the store is not read again.
    form1.Text1->setText(QStringLiteral("edited-server"));
    // Changing the store after the switch shows whether it is read again; Text1 must keep the
    // typed value.
    Settings::SaveSetting(setting::MSServer, QStringLiteral("other"));
    // A second switch while the login window is up must not reload its fields from the store.
    QTest::mouseClick(form2.PushButton6, Qt::LeftButton);
    EXPECT_EQ(form1.Text1->text(), QStringLiteral("edited-server"));

    // A second database: "Next >" replaces both lists.
    SqliteDatabase other;
    other.exec("CREATE TABLE Only (x integer)");
    // Only the database path decides this login, so the edited server text does not stop it.
    form1.Text4->setText(other.file());
    QTest::mouseClick(form1.PushButton2, Qt::LeftButton);
    EXPECT_TRUE(form2.isVisible());
    EXPECT_FALSE(form1.isVisible());
    // Both lists now hold the new database's single table, and none of the old two remain.
    EXPECT_EQ(form2.List1->count(), 1);
    EXPECT_EQ(form2.List4->count(), 1);
    EXPECT_EQ(form2.List1->item(0)->text(), QStringLiteral("Only"));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(WindowFlowTest, ASecondNextWhileTheTablesAreListedListsNothingTwice) {
    Form1 form1(dialogs, shell);
    FillLogin(form1, db.login());
    // The press arrives while the first one is listing the tables.
    QTimer::singleShot(0, &form1, [&] { form1.PushButton2_Click(); });
    form1.PushButton2_Click();
    // Two entries per list means the re-entrant press neither duplicated nor lost any tables.
    EXPECT_EQ(form1.form2().List1->count(), 2);
    EXPECT_EQ(form1.form2().List4->count(), 2);
}

TEST_F(WindowFlowTest, ClosingEitherWindowEndsTheProgram) {
    storeLogin(db.login());
    Form1 form1(dialogs, shell);
    // QSignalSpy counts each emission of unloaded, the signal that ends the program.
    QSignalSpy ended(&form1, &Form1::unloaded);
    form1.Start();
    form1.form2().close();  // the login window is hidden meanwhile
    EXPECT_EQ(ended.count(), 1);
    form1.show();
    // Closing the login window after showing it emits unloaded a second time, so closing either
    // window ends the program on its own.
    form1.close();
    EXPECT_EQ(ended.count(), 2);
}

}  // namespace
