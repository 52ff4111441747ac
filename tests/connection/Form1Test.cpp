// The login window, driven offscreen with real keys and clicks; the settings
// store is real (a temporary folder) and so is the database (SQLite via ODBC).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "connection/Form1.h"
#include "fixtures/FillLogin.h"
#include "fixtures/RecordingShell.h"
#include "fixtures/ScriptedDialogs.h"
#include "fixtures/SqliteDatabase.h"
#include "fixtures/TestEnvironment.h"
#include "platform/Settings.h"

namespace {

// Each test gets its own ScriptedDialogs and RecordingShell. The form sends message boxes and file
// openings to them, so tests read what was shown and opened instead of seeing windows.
class Form1Test : public TempFolderTest {
protected:
    ScriptedDialogs dialogs;
    RecordingShell shell;

    // Reads a key through a fresh QSettings on the same INI file the form writes. A missing key
    // returns "<absent>", which keeps it apart from a stored empty string.
    QString stored(const char* key) {
        QSettings reader(Settings::filePath(), QSettings::IniFormat);
        return reader.value(QStringLiteral("Quorvale/") + QString::fromUtf8(key), QStringLiteral("<absent>")).toString();
    }
};

// Pins the window size, captions, positions (x, y, width, height), fonts and object names to fixed
// values.
TEST_F(Form1Test, HasTheDesignedControlsCaptionsAndPlaces) {
    Form1 form(dialogs, shell);
    EXPECT_EQ(form.size(), QSize(536, 266));
    EXPECT_EQ(form.Frame1->title(), QStringLiteral("MS SQL Server Login"));
    EXPECT_EQ(form.Frame1->geometry(), QRect(8, 8, 520, 214));
    EXPECT_EQ(form.PushButton2->text(), QStringLiteral("Next >"));
    EXPECT_EQ(form.PushButton2->geometry(), QRect(8, 230, 520, 27));
    EXPECT_EQ(form.PushButton3->text(), QStringLiteral("Test Connection"));
    EXPECT_EQ(form.PushButton3->geometry(), QRect(16, 174, 240, 27));
    EXPECT_EQ(form.PushButton5->text(), QStringLiteral("Help"));
    EXPECT_EQ(form.PushButton5->geometry(), QRect(264, 174, 240, 27));
    EXPECT_EQ(form.Check6->text(), QStringLiteral("Local Connection"));
    EXPECT_EQ(form.Check6->geometry(), QRect(87, 150, 130, 17));
    EXPECT_EQ(form.Text1->geometry(), QRect(88, 24, 305, 23));
    EXPECT_EQ(form.Text9->geometry(), QRect(440, 24, 65, 23));
    EXPECT_EQ(form.Text2->geometry(), QRect(88, 56, 417, 23));
    EXPECT_EQ(form.Text3->geometry(), QRect(88, 88, 417, 23));
    EXPECT_EQ(form.Text4->geometry(), QRect(88, 120, 417, 23));
    const std::pair<QLabel*, const char*> labels[] = {{form.Label2, "Server:"},
                                                      {form.Label9, "Port:"},
                                                      {form.Label1, "Username:"},
                                                      {form.Label4, "Password:"},
                                                      {form.Label3, "Database:"}};
    for (const auto& [label, caption] : labels) EXPECT_EQ(label->text(), QString::fromUtf8(caption));
    EXPECT_EQ(form.Label2->geometry(), QRect(16, 27, 73, 17));
    // Object names are the designer names, so other code and tests find them.
    EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("Text9")), form.Text9);
    // Fonts: bold Arial 9 pt, buttons bold Arial 11.25 pt.
    EXPECT_EQ(form.Text1->font().family(), QStringLiteral("Arial"));
    EXPECT_TRUE(form.Label3->font().bold());
    EXPECT_DOUBLE_EQ(form.Check6->font().pointSizeF(), 9.0);
    EXPECT_DOUBLE_EQ(form.PushButton3->font().pointSizeF(), 11.25);
    EXPECT_TRUE(form.PushButton2->font().bold());
}

// Starting in Text1, each Tab must go to port, user, password, database, the checkbox, then the
// three buttons, and finally back to Text1. The window is shown and made active first so that
// focus and the Tab keys apply to it.
TEST_F(Form1Test, TabOrderRunsThroughTheLoginThenTheButtons) {
    Form1 form(dialogs, shell);
    form.show();
    QApplication::setActiveWindow(&form);
    form.Text1->setFocus();
    QWidget* expected[] = {form.Text9, form.Text2, form.Text3, form.Text4,
                           form.Check6, form.PushButton3, form.PushButton5, form.PushButton2,
                           form.Text1};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

// Six typed characters show as six asterisks, while the settings store receives the plain text,
// semicolon included.
TEST_F(Form1Test, MasksThePasswordButStoresItAsTyped) {
    Form1 form(dialogs, shell);
    form.show();
    QTest::keyClicks(form.Text3, QStringLiteral("s3cr;t"));
    EXPECT_EQ(form.Text3->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.Text3->displayText(), QStringLiteral("******"));
    EXPECT_EQ(stored("MSPassword"), QStringLiteral("s3cr;t"));
}

// Entering a box by Tab selects all of its text, so the next keys replace it: typing "sa" over
// "administrator" leaves just "sa".
TEST_F(Form1Test, SelectsTheWholeTextWhenABoxGetsTheFocus) {
    Form1 form(dialogs, shell);
    form.show();
    QApplication::setActiveWindow(&form);
    form.Text2->setText(QStringLiteral("administrator"));
    form.Text1->setFocus();
    QTest::keyClick(form.Text1, Qt::Key_Tab);  // to the port
    QTest::keyClick(form.Text9, Qt::Key_Tab);  // to the user name
    ASSERT_EQ(QApplication::focusWidget(), form.Text2);
    EXPECT_EQ(form.Text2->selectedText(), QStringLiteral("administrator"));
    QTest::keyClicks(form.Text2, QStringLiteral("sa"));
    EXPECT_EQ(form.Text2->text(), QStringLiteral("sa"));
    // A mouse click into a box selects its text as well.
    form.Text4->setText(QStringLiteral("Sales"));
    // A click at (5, 5) inside the box must also select everything. processEvents lets pending
    // events finish before the check.
    QTest::mouseClick(form.Text4, Qt::LeftButton, {}, QPoint(5, 5));
    QCoreApplication::processEvents();
    EXPECT_EQ(form.Text4->selectedText(), QStringLiteral("Sales"));
}

// Every box writes its own key on each change. Clearing stores an empty string rather than
// removing the key, and typing "db 1" stores "d", "db", "db " and "db 1" in turn.
TEST_F(Form1Test, StoresEveryFieldOnEveryChange) {
    Form1 form(dialogs, shell);
    form.show();
    const std::pair<QLineEdit*, const char*> boxes[] = {{form.Text1, "MSServer"},
                                                        {form.Text9, "MSPort"},
                                                        {form.Text2, "MSUser"},
                                                        {form.Text3, "MSPassword"},
                                                        {form.Text4, "MSDatabase"}};
    for (const auto& [box, key] : boxes) {
        // Setting "old" first makes the following clear a real change, so it triggers a write.
        box->setText(QStringLiteral("old"));
        box->clear();
        EXPECT_EQ(stored(key), QString()) << key;  // clearing stores the empty text
        QString typed;
        for (QChar c : QStringLiteral("db 1")) {
            // toLatin1 is enough because every character typed here is ASCII.
            QTest::keyClick(box, c.toLatin1());
            typed += c;
            EXPECT_EQ(stored(key), typed) << key;  // written at each keystroke
        }
    }
}

// A click at x = 6, halfway down, toggles the box. It stores "1" when ticked and "0" when not, and
// leaves the port's text and enabled state untouched.
TEST_F(Form1Test, TheLocalConnectionBoxStoresOneOrZeroAndLeavesThePortAlone) {
    Form1 form(dialogs, shell);
    form.show();
    form.Text9->setText(QStringLiteral("1500"));
    QTest::mouseClick(form.Check6, Qt::LeftButton, {}, QPoint(6, form.Check6->height() / 2));
    EXPECT_TRUE(form.Check6->isChecked());
    EXPECT_EQ(stored("Local Connection"), QStringLiteral("1"));
    EXPECT_EQ(form.Text9->text(), QStringLiteral("1500"));
    EXPECT_TRUE(form.Text9->isEnabled());
    QTest::mouseClick(form.Check6, Qt::LeftButton, {}, QPoint(6, form.Check6->height() / 2));
    EXPECT_EQ(stored("Local Connection"), QStringLiteral("0"));
}

// Form_Load on an empty store sets the window title, leaves the text boxes empty, puts 1433 in the
// port and leaves the box unticked, all without any message box.
TEST_F(Form1Test, AnEmptyStoreStartsWithEmptyFieldsAndThePort1433) {
    Form1 form(dialogs, shell);
    form.Form_Load();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Quorvale"));
    EXPECT_EQ(form.Text1->text(), QString());
    EXPECT_EQ(form.Text2->text(), QString());
    EXPECT_EQ(form.Text3->text(), QString());
    EXPECT_EQ(form.Text4->text(), QString());
    EXPECT_EQ(form.Text9->text(), QStringLiteral("1433"));
    EXPECT_FALSE(form.Check6->isChecked());
    // Restoring wrote the port back; the empty fields and the box left no key.
    EXPECT_EQ(stored("MSPort"), QStringLiteral("1433"));
    EXPECT_EQ(stored("MSServer"), QStringLiteral("<absent>"));
    EXPECT_EQ(stored("Local Connection"), QStringLiteral("<absent>"));
    EXPECT_TRUE(dialogs.shown.empty());
}

// A stored empty port stays empty, so 1433 appears only when the key is missing. loginFields
// gathers the values Form_Load restored into the boxes.
TEST_F(Form1Test, RestoresTheStoredLogin) {
    Settings::SaveSetting(setting::MSServer, QStringLiteral("db1\\SQLEXPRESS"));
    Settings::SaveSetting(setting::MSUser, QStringLiteral("sa"));
    Settings::SaveSetting(setting::MSPassword, QStringLiteral("pw"));
    Settings::SaveSetting(setting::MSDatabase, QStringLiteral("Sales"));
    Settings::SaveSetting(setting::MSPort, QString());  // cleared by the user
    Settings::SaveSetting(setting::LocalConnection, QStringLiteral("yes"));
    Form1 form(dialogs, shell);
    form.Form_Load();
    const LoginFields login = form.loginFields();
    EXPECT_EQ(login.server, QStringLiteral("db1\\SQLEXPRESS"));
    EXPECT_EQ(login.user, QStringLiteral("sa"));
    EXPECT_EQ(login.password, QStringLiteral("pw"));
    EXPECT_EQ(login.database, QStringLiteral("Sales"));
    EXPECT_EQ(login.port, QString());
    EXPECT_TRUE(login.localConnection);
    EXPECT_EQ(stored("Local Connection"), QStringLiteral("1"));  // "yes" ticks and stores "1"
}

// onShow samples MousePointer while the message is up: it must be the hourglass then. Afterwards
// the default pointer and no override cursor remain, and exactly one message with flags 0 was
// shown.
TEST_F(Form1Test, TestConnectionReportsSuccessOnceAndResetsThePointer) {
    SqliteDatabase db;
    Form1 form(dialogs, shell);
    FillLogin(form, db.login());
    std::vector<int> pointerWhileShown;
    dialogs.onShow = [&](const ScriptedDialogs::Shown&) { pointerWhileShown.push_back(form.MousePointer()); };
    QTest::mouseClick(form.PushButton3, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages(), QStringList{Form1::kConnectionSuccessful});
    EXPECT_EQ(dialogs.shown[0].flags, 0);
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Vellacourt"));
    EXPECT_EQ(pointerWhileShown, std::vector<int>{VbWindow::Hourglass});
    EXPECT_EQ(form.MousePointer(), VbWindow::Default);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A login that cannot open the database gives the failure message once, and the pointer is reset
// on this path too.
TEST_F(Form1Test, TestConnectionReportsAFailureOnceAndResetsThePointer) {
    SqliteDatabase db;
    Form1 form(dialogs, shell);
    LoginFields login = db.login(/*local=*/true);
    login.database = QStringLiteral("/nonexistent-folder/deeper/x.db");
    FillLogin(form, login);
    QTest::mouseClick(form.PushButton3, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages(), QStringList{Form1::kCouldNotConnect});
    EXPECT_EQ(form.MousePointer(), VbWindow::Default);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// messageAnswers are consumed in order, one per message box: Ok for the explanation, then the
// answer to the YesNo question. Only Yes opens the example picture from the application folder.
TEST_F(Form1Test, HelpExplainsAndOpensThePictureOnlyOnYes) {
    Form1 form(dialogs, shell);
    dialogs.messageAnswers = {Dialogs::Ok, Dialogs::No};
    QTest::mouseClick(form.PushButton5, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages().size(), 2);
    EXPECT_EQ(dialogs.messages()[0], Form1::helpText());
    EXPECT_EQ(dialogs.messages()[1], Form1::kHelpQuestion);
    EXPECT_EQ(dialogs.shown[1].flags, Dialogs::YesNo);
    EXPECT_TRUE(shell.opened.isEmpty());

    dialogs.messageAnswers = {Dialogs::Ok, Dialogs::Yes};
    QTest::mouseClick(form.PushButton5, Qt::LeftButton);
    ASSERT_EQ(shell.opened.size(), 1);
    EXPECT_EQ(shell.opened[0],
              QCoreApplication::applicationDirPath() + QStringLiteral("/local-connection-example.jpg"));
}

// helpText uses \r as its line break, with \r\r between paragraphs.
TEST(Form1HelpTextTest, ReadsAsDesigned) {
    EXPECT_EQ(Form1::helpText(),
              QStringLiteral(
                  "If you cannot establish connection to your MS SQL Server database with this "
                  "program, please go to: \r\rhttps://dbeaver.io/download/\r\rDownload and install "
                  "the DBeaver Community. Try to connect to the same database (with the same login "
                  "information you are using here). This will determine if the login you are using "
                  "is correct.\r\rIf you are using Microsoft SQL Server Express Edition and "
                  "connecting locally, you may need to use\r\rlocalhost\\SQLEXPRESS\r\rfor "
                  "example, for Server."));
}

}  // namespace
