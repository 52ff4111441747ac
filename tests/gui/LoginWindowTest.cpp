// The login window, driven offscreen with real keys and clicks; the settings
// store is real (a temporary folder) and so is the database (SQLite via ODBC).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>

#include "core/platform/PasswordStore.h"
#include "core/platform/Settings.h"
#include "fixtures/FillLogin.h"
#include "fixtures/Keyring.h"
#include "fixtures/RecordingShell.h"
#include "fixtures/ScriptedDialogs.h"
#include "fixtures/SqliteDatabase.h"
#include "fixtures/TestEnvironment.h"
#include "gui/ConnectionOptionsPanel.h"
#include "gui/LoginWindow.h"
#include "gui/PictureWindow.h"

namespace {

// Waits as QTRY_COMPARE does, while events flow, but fails the test:
// QTRY_COMPARE reports to Qt Test, which this runner never reads.
#define ASSERT_EVENTUALLY_EQ(actual, expected)                         \
    do {                                                               \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }); \
        ASSERT_EQ(actual, expected);                                   \
    } while (false)

class LoginWindowTest : public TempFolderTest {
protected:
    ScriptedDialogs dialogs;
    RecordingShell shell;

    QString stored(const char* key) {
        QSettings reader(platform::settingsFilePath(), QSettings::IniFormat);
        return reader
            .value(QStringLiteral("Quorvale/") + QString::fromUtf8(key), QStringLiteral("<absent>"))
            .toString();
    }
    // The visible boxes saying the password went to the file.
    static QList<QMessageBox*> keyringNotices(const QWidget& form) {
        QList<QMessageBox*> shown;
        for (QMessageBox* box : form.findChildren<QMessageBox*>(QStringLiteral("KeyringNotice")))
            if (box->isVisible()) shown << box;
        return shown;
    }
};

TEST_F(LoginWindowTest, HasTheDesignedControlsCaptionsAndPlaces) {
    gui::LoginWindow form(dialogs, shell);
    EXPECT_EQ(form.size(), QSize(536, 266));
    EXPECT_EQ(form.loginFrame->title(), QStringLiteral("MS SQL Server Login"));
    EXPECT_EQ(form.loginFrame->geometry(), QRect(8, 8, 520, 214));
    EXPECT_EQ(form.nextButton->text(), QStringLiteral("Next >"));
    EXPECT_EQ(form.nextButton->geometry(), QRect(8, 230, 520, 27));
    EXPECT_EQ(form.testConnectionButton->text(), QStringLiteral("Test Connection"));
    EXPECT_EQ(form.testConnectionButton->geometry(), QRect(16, 174, 240, 27));
    EXPECT_EQ(form.helpButton->text(), QStringLiteral("Help"));
    EXPECT_EQ(form.helpButton->geometry(), QRect(264, 174, 240, 27));
    EXPECT_EQ(form.localConnectionCheck->text(), QStringLiteral("Local Connection"));
    EXPECT_EQ(form.localConnectionCheck->geometry(), QRect(87, 150, 130, 17));
    EXPECT_EQ(form.serverEdit->geometry(), QRect(88, 24, 305, 23));
    EXPECT_EQ(form.portEdit->geometry(), QRect(440, 24, 65, 23));
    EXPECT_EQ(form.userEdit->geometry(), QRect(88, 56, 417, 23));
    EXPECT_EQ(form.passwordEdit->geometry(), QRect(88, 88, 417, 23));
    EXPECT_EQ(form.databaseEdit->geometry(), QRect(88, 120, 417, 23));
    const std::pair<QLabel*, const char*> labels[] = {{form.serverLabel, "Server:"},
                                                      {form.portLabel, "Port:"},
                                                      {form.userLabel, "Username:"},
                                                      {form.passwordLabel, "Password:"},
                                                      {form.databaseLabel, "Database:"}};
    for (const auto& [label, caption] : labels)
        EXPECT_EQ(label->text(), QString::fromUtf8(caption));
    EXPECT_EQ(form.serverLabel->geometry(), QRect(16, 27, 73, 17));
    // Object names are the designer names, so other code and tests find them.
    EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("Text9")), form.portEdit);
    // Fonts: bold Arial 9 pt, buttons bold Arial 11.25 pt.
    EXPECT_EQ(form.serverEdit->font().family(), QStringLiteral("Arial"));
    EXPECT_TRUE(form.databaseLabel->font().bold());
    EXPECT_DOUBLE_EQ(form.localConnectionCheck->font().pointSizeF(), 9.0);
    EXPECT_DOUBLE_EQ(form.testConnectionButton->font().pointSizeF(), 11.25);
    EXPECT_TRUE(form.nextButton->font().bold());
}

TEST_F(LoginWindowTest, TabOrderRunsThroughTheLoginThenTheButtons) {
    gui::LoginWindow form(dialogs, shell);
    form.show();
    QApplication::setActiveWindow(&form);
    form.serverEdit->setFocus();
    QWidget* expected[] = {form.portEdit,
                           form.userEdit,
                           form.passwordEdit,
                           form.databaseEdit,
                           form.localConnectionCheck,
                           form.testConnectionButton,
                           form.helpButton,
                           form.nextButton,
                           form.serverEdit};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

TEST_F(LoginWindowTest, OptionsWidenTheWindowAndEachIsSavedAndRestoredUnderItsOwnKey) {
    {
        gui::LoginWindow form(dialogs, shell);
        form.show();
        gui::ConnectionOptionsPanel& options = *form.optionsPanel;
        EXPECT_EQ(form.optionsButton->text(), QStringLiteral("&Options >>"));
        EXPECT_FALSE(options.isVisible());
        form.optionsButton->click();
        EXPECT_EQ(form.size(), QSize(904, 266));
        EXPECT_TRUE(options.isVisible());
        // Mandatory comes with the certificate check; Off leaves nothing to check.
        options.encryptionBox->setCurrentText(QStringLiteral("Mandatory"));
        EXPECT_TRUE(options.certificateCheck->isChecked());
        EXPECT_FALSE(options.authorityEdit->isEnabled());
        dialogs.fileAnswers.push_back({QStringLiteral("/etc/company-ca.pem")});
        options.fileAuthority->click();
        options.browseButton->click();
        options.authenticationBox->setCurrentText(
            QStringLiteral("Windows (Kerberos, the current ticket)"));
        EXPECT_FALSE(form.userEdit->isEnabled());
        EXPECT_FALSE(form.passwordEdit->isEnabled());
        const catalogue::ConnectionSecurity chosen = form.loginFields().security;
        EXPECT_EQ(chosen, (catalogue::ConnectionSecurity{catalogue::Encryption::Mandatory, true,
                                                         QStringLiteral("/etc/company-ca.pem"),
                                                         catalogue::Authentication::Kerberos}));
        EXPECT_EQ(stored("Encryption"), QStringLiteral("mandatory"));
        EXPECT_EQ(stored("CheckCertificate"), QStringLiteral("1"));
        EXPECT_EQ(stored("CertificateAuthority"), QStringLiteral("/etc/company-ca.pem"));
        EXPECT_EQ(stored("Authentication"), QStringLiteral("kerberos"));
        form.optionsButton->click();
        EXPECT_EQ(form.size(), QSize(536, 266));
        options.encryptionBox->setCurrentText(QStringLiteral("Off"));
        EXPECT_FALSE(options.certificateCheck->isEnabled());
        EXPECT_EQ(stored("Encryption"), QStringLiteral("off"));
    }
    gui::LoginWindow again(dialogs, shell);
    again.load();
    EXPECT_EQ(again.loginFields().security,
              (catalogue::ConnectionSecurity{catalogue::Encryption::Off, true,
                                             QStringLiteral("/etc/company-ca.pem"),
                                             catalogue::Authentication::Kerberos}));
    EXPECT_FALSE(again.userEdit->isEnabled());
}

TEST_F(LoginWindowTest, MasksThePasswordAndWithoutAKeyringKeepsItInTheFileSayingSoOnce) {
    // No keyring answers here (the tests have no session bus).
    {
        gui::LoginWindow form(dialogs, shell);
        form.show();
        QTest::keyClicks(form.passwordEdit, QStringLiteral("s3cr;t"));
        EXPECT_EQ(form.passwordEdit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(form.passwordEdit->displayText(), QStringLiteral("******"));
        ASSERT_EVENTUALLY_EQ(stored("MSPassword"), QStringLiteral("s3cr;t"));
        ASSERT_EVENTUALLY_EQ(keyringNotices(form).size(), 1);
        QMessageBox* notice = keyringNotices(form).first();
        EXPECT_EQ(notice->text(), QStringLiteral("Your password is kept in a file readable by "
                                                 "you alone, because no keyring answered."));
        EXPECT_EQ(notice->windowModality(), Qt::NonModal);  // typing goes on behind it
        // Once a run: more typing saves without another box.
        QTest::keyClicks(form.passwordEdit, QStringLiteral("2"));
        ASSERT_EVENTUALLY_EQ(stored("MSPassword"), QStringLiteral("s3cr;t2"));
        QTest::qWait(100);
        EXPECT_EQ(keyringNotices(form).size(), 1);
        EXPECT_TRUE(dialogs.shown.empty());
        notice->close();  // closed without the tick: shown again next run
    }
    // The next run says so again (after the restore), until the box is ticked.
    for (const bool tick : {true, false}) {
        gui::LoginWindow form(dialogs, shell);
        form.load();
        EXPECT_EQ(form.passwordEdit->text(), QStringLiteral("s3cr;t2"));
        if (!tick) {
            QTest::qWait(2 * gui::LoginWindow::kKeyringNoticeRestMs);
            EXPECT_TRUE(keyringNotices(form).isEmpty());
            break;
        }
        ASSERT_EVENTUALLY_EQ(keyringNotices(form).size(), 1);
        QMessageBox* notice = keyringNotices(form).first();
        ASSERT_NE(notice->checkBox(), nullptr);
        EXPECT_EQ(notice->checkBox()->text(), QStringLiteral("Do not show this message again"));
        notice->checkBox()->setChecked(true);
        QTest::mouseClick(notice->button(QMessageBox::Ok), Qt::LeftButton);
        EXPECT_EQ(stored("KeyringNoticeOff"), QStringLiteral("1"));
    }
}

TEST_F(LoginWindowTest, TheKeyringNoticeWaitsUntilNoOtherBoxIsUpAndTypingHasRested) {
    gui::LoginWindow form(dialogs, shell);
    form.show();
    QTest::keyClicks(form.passwordEdit, QStringLiteral("pw"));
    // Another box comes up before the password is saved (the answer to a
    // failed login, say).
    QMessageBox other(QMessageBox::Information, QStringLiteral("Vellacourt"),
                      QStringLiteral("Could not connect."), QMessageBox::Ok, &form);
    other.setModal(true);
    other.show();
    ASSERT_EVENTUALLY_EQ(stored("MSPassword"), QStringLiteral("pw"));
    QTest::qWait(2 * gui::LoginWindow::kKeyringNoticeRestMs);
    EXPECT_TRUE(keyringNotices(form).isEmpty());
    other.close();
    // Still typing, in another box: the notice keeps waiting.
    QElapsedTimer sinceLastKey;
    for (int key = 0; key < 6; ++key) {
        QTest::keyClick(form.databaseEdit, Qt::Key_A);
        sinceLastKey.start();
        QTest::qWait(gui::LoginWindow::kKeyringNoticeRestMs / 3);
        EXPECT_TRUE(keyringNotices(form).isEmpty()) << key;
    }
    ASSERT_EVENTUALLY_EQ(keyringNotices(form).size(), 1);
    EXPECT_GE(sinceLastKey.elapsed(), gui::LoginWindow::kKeyringNoticeRestMs);
}

TEST_F(LoginWindowTest, ASettingsStoreThatCannotBeWrittenIsToldOnceAndNoPasswordFileClaimed) {
    ASSERT_TRUE(QDir().mkpath(platform::settingsFilePath()));  // a folder where the file should be
    gui::LoginWindow form(dialogs, shell);
    form.show();
    // Saved off the window's thread, as every password is.
    QTest::keyClicks(form.passwordEdit, QStringLiteral("s3cr;t"));
    const auto boxes = [&] {
        QList<QMessageBox*> shown;
        for (QMessageBox* box : form.findChildren<QMessageBox*>(QStringLiteral("SettingsNotSaved")))
            if (box->isVisible()) shown << box;
        return shown;
    };
    ASSERT_EVENTUALLY_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes().first()->text(), QStringLiteral("The settings cannot be saved in ") +
                                           platform::settingsFilePath() +
                                           QStringLiteral(": Is a directory"));
    // More changes, on the window's thread too, show no second box.
    QTest::keyClicks(form.serverEdit, QStringLiteral("db1"));
    QTest::keyClicks(form.passwordEdit, QStringLiteral("2"));
    QTest::qWait(2 * gui::LoginWindow::kPasswordSaveDelayMs);
    ASSERT_TRUE(platform::waitForStoredPasswords(std::chrono::seconds(5)));
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes().size(), 1);
    EXPECT_TRUE(keyringNotices(form).isEmpty());
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(LoginWindowTest, SelectsTheWholeTextWhenABoxGetsTheFocus) {
    gui::LoginWindow form(dialogs, shell);
    form.show();
    QApplication::setActiveWindow(&form);
    form.userEdit->setText(QStringLiteral("administrator"));
    form.serverEdit->setFocus();
    QTest::keyClick(form.serverEdit, Qt::Key_Tab);  // to the port
    QTest::keyClick(form.portEdit, Qt::Key_Tab);    // to the user name
    ASSERT_EQ(QApplication::focusWidget(), form.userEdit);
    EXPECT_EQ(form.userEdit->selectedText(), QStringLiteral("administrator"));
    QTest::keyClicks(form.userEdit, QStringLiteral("sa"));
    EXPECT_EQ(form.userEdit->text(), QStringLiteral("sa"));
    // A mouse click into a box selects its text as well.
    form.databaseEdit->setText(QStringLiteral("Sales"));
    QTest::mouseClick(form.databaseEdit, Qt::LeftButton, {}, QPoint(5, 5));
    QCoreApplication::processEvents();
    EXPECT_EQ(form.databaseEdit->selectedText(), QStringLiteral("Sales"));
}

TEST_F(LoginWindowTest, StoresEveryFieldOnEveryChange) {
    gui::LoginWindow form(dialogs, shell);
    form.show();
    // (The password is saved when typing rests: see the keyring tests.)
    const std::pair<QLineEdit*, const char*> boxes[] = {{form.serverEdit, "MSServer"},
                                                        {form.portEdit, "MSPort"},
                                                        {form.userEdit, "MSUser"},
                                                        {form.databaseEdit, "MSDatabase"}};
    for (const auto& [box, key] : boxes) {
        box->setText(QStringLiteral("old"));
        box->clear();
        EXPECT_EQ(stored(key), QString()) << key;  // clearing stores the empty text
        QString typed;
        for (QChar c : QStringLiteral("db 1")) {
            QTest::keyClick(box, c.toLatin1());
            typed += c;
            EXPECT_EQ(stored(key), typed) << key;  // written at each keystroke
        }
    }
}

TEST_F(LoginWindowTest, TheLocalConnectionBoxStoresOneOrZeroAndLeavesThePortAlone) {
    gui::LoginWindow form(dialogs, shell);
    form.show();
    form.portEdit->setText(QStringLiteral("1500"));
    QTest::mouseClick(form.localConnectionCheck, Qt::LeftButton, {},
                      QPoint(6, form.localConnectionCheck->height() / 2));
    EXPECT_TRUE(form.localConnectionCheck->isChecked());
    EXPECT_EQ(stored("Local Connection"), QStringLiteral("1"));
    EXPECT_EQ(form.portEdit->text(), QStringLiteral("1500"));
    EXPECT_TRUE(form.portEdit->isEnabled());
    QTest::mouseClick(form.localConnectionCheck, Qt::LeftButton, {},
                      QPoint(6, form.localConnectionCheck->height() / 2));
    EXPECT_EQ(stored("Local Connection"), QStringLiteral("0"));
}

TEST_F(LoginWindowTest, AnEmptyStoreStartsWithEmptyFieldsAndThePort1433) {
    gui::LoginWindow form(dialogs, shell);
    form.load();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Quorvale"));
    EXPECT_EQ(form.serverEdit->text(), QString());
    EXPECT_EQ(form.userEdit->text(), QString());
    EXPECT_EQ(form.passwordEdit->text(), QString());
    EXPECT_EQ(form.databaseEdit->text(), QString());
    EXPECT_EQ(form.portEdit->text(), QStringLiteral("1433"));
    EXPECT_FALSE(form.localConnectionCheck->isChecked());
    // Restoring wrote the port back; the empty fields and the box left no key.
    EXPECT_EQ(stored("MSPort"), QStringLiteral("1433"));
    EXPECT_EQ(stored("MSServer"), QStringLiteral("<absent>"));
    EXPECT_EQ(stored("Local Connection"), QStringLiteral("<absent>"));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(LoginWindowTest, RestoresTheStoredLogin) {
    platform::saveSetting(platform::setting::MSServer, QStringLiteral("db1\\SQLEXPRESS"));
    platform::saveSetting(platform::setting::MSUser, QStringLiteral("sa"));
    platform::saveSetting(platform::setting::MSPassword, QStringLiteral("pw"));
    platform::saveSetting(platform::setting::MSDatabase, QStringLiteral("Sales"));
    platform::saveSetting(platform::setting::MSPort, QString());  // cleared by the user
    platform::saveSetting(platform::setting::LocalConnection, QStringLiteral("yes"));
    gui::LoginWindow form(dialogs, shell);
    form.load();
    const catalogue::LoginFields login = form.loginFields();
    EXPECT_EQ(login.server, QStringLiteral("db1\\SQLEXPRESS"));
    EXPECT_EQ(login.user, QStringLiteral("sa"));
    EXPECT_EQ(login.password, QStringLiteral("pw"));
    EXPECT_EQ(login.database, QStringLiteral("Sales"));
    EXPECT_EQ(login.port, QString());
    EXPECT_TRUE(login.localConnection);
    EXPECT_EQ(stored("Local Connection"), QStringLiteral("1"));  // "yes" ticks and stores "1"
}

TEST_F(LoginWindowTest, TestConnectionReportsSuccessOnceAndResetsThePointer) {
    SqliteDatabase db;
    gui::LoginWindow form(dialogs, shell);
    FillLogin(form, db.login());
    std::vector<int> pointerWhileShown;
    dialogs.onShow = [&](const ScriptedDialogs::Shown&) {
        pointerWhileShown.push_back(form.mousePointer());
    };
    QTest::mouseClick(form.testConnectionButton, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Connection successful.")});
    EXPECT_EQ(dialogs.shown[0].flags, platform::Dialogs::OkOnly);
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Vellacourt"));
    EXPECT_EQ(pointerWhileShown, std::vector<int>{gui::DesignedWindow::Hourglass});
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(LoginWindowTest, TestConnectionReportsAFailureOnceAndResetsThePointer) {
    SqliteDatabase db;
    gui::LoginWindow form(dialogs, shell);
    catalogue::LoginFields login = db.login(/*local=*/true);
    login.database = QStringLiteral("/nonexistent-folder/deeper/x.db");
    FillLogin(form, login);
    QTest::mouseClick(form.testConnectionButton, Qt::LeftButton);
    // The driver's own words under the sentence, after a blank line; SQLite
    // standing in says first that the file is not there.
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral(
                  "Could not connect. Please check with your administrator.\r\rThere is no "
                  "database file /nonexistent-folder/deeper/x.db: SQLite, standing in for SQL "
                  "Server here, opens only a database file that exists.\r[SQLite]connect "
                  "failed")});
    // Each of the driver's messages on a line of its own: the reason is
    // often not the first.
    EXPECT_EQ(gui::LoginWindow::couldNotConnect(
                  QStringLiteral("[FreeTDS][SQL Server]Unable to connect to data source\n"
                                 "[FreeTDS][SQL Server]Unknown host machine name.")),
              QStringLiteral("Could not connect. Please check with your administrator.\r\r"
                             "[FreeTDS][SQL Server]Unable to connect to data source\r"
                             "[FreeTDS][SQL Server]Unknown host machine name."));
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(LoginWindowTest, EnterInAnyBoxPressesNext) {
    SqliteDatabase db;
    gui::LoginWindow form(dialogs, shell);
    catalogue::LoginFields login = db.login();
    login.database = QStringLiteral("/nonexistent-folder/deeper/x.db");
    FillLogin(form, login);
    form.show();
    for (QLineEdit* box :
         {form.serverEdit, form.portEdit, form.userEdit, form.passwordEdit, form.databaseEdit})
        QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(dialogs.messages().size(), 5);  // "Could not connect" each time
    form.databaseEdit->setText(db.file());
    QTest::keyClick(form.databaseEdit, Qt::Key_Enter);  // the keypad's Enter too
    EXPECT_TRUE(form.transferWindowShown());
}

TEST_F(LoginWindowTest, HelpExplainsAndShowsThePictureInAWindowOfItsOwnOnlyOnYes) {
    const QString programFolder = path(QStringLiteral("program"));
    QDir().mkpath(programFolder);
    const QString picture = programFolder + QStringLiteral("/local-connection-example.jpg");
    ASSERT_TRUE(QFile::copy(
        QStringLiteral(QUORVALE_SOURCE_DIR "/resources/beside/local-connection-example.jpg"),
        picture));
    gui::LoginWindow form(dialogs, shell, programFolder);
    dialogs.messageAnswers = {platform::Dialogs::Ok, platform::Dialogs::No};
    QTest::mouseClick(form.helpButton, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages().size(), 2);
    EXPECT_EQ(dialogs.messages()[0],
              QStringLiteral(
                  "If you cannot establish connection to your MS SQL Server database with this "
                  "program, please go to: \r\rhttps://dbeaver.io/download/\r\rDownload and install "
                  "the DBeaver Community. Try to connect to the same database (with the same login "
                  "information you are using here). This will determine if the login you are using "
                  "is correct.\r\rIf you are using Microsoft SQL Server Express Edition and "
                  "connecting locally, you may need to use\r\rlocalhost\\SQLEXPRESS\r\rfor "
                  "example, for Server."));
    EXPECT_EQ(dialogs.messages()[1],
              QStringLiteral("Would you like to see an image of how I connect locally?"));
    EXPECT_EQ(dialogs.shown[1].flags, platform::Dialogs::YesNo);
    EXPECT_EQ(form.pictureWindow(), nullptr);

    // The picture looks much like the login window itself: it opens titled
    // as an example, beside the window and never over it, and Escape closes it.
    form.show();
    for (const QPoint& at : {QPoint(0, 0), QPoint(132, 167), QPoint(264, 334)}) {
        form.move(at);
        QCoreApplication::processEvents();
        dialogs.messageAnswers = {platform::Dialogs::Ok, platform::Dialogs::Yes};
        QTest::mouseClick(form.helpButton, Qt::LeftButton);
        QCoreApplication::processEvents();
        ASSERT_NE(form.pictureWindow(), nullptr);
        EXPECT_TRUE(form.pictureWindow()->isVisible());
        EXPECT_TRUE(form.pictureWindow()->isWindow());
        EXPECT_EQ(form.pictureWindow()->windowTitle(), QStringLiteral("Example: a local login"));
        EXPECT_FALSE(form.pictureWindow()->frameGeometry().intersects(form.frameGeometry()))
            << at.x() << "," << at.y();
        QTest::keyClick(form.pictureWindow(), Qt::Key_Escape);
        EXPECT_FALSE(form.pictureWindow()->isVisible());
    }
    EXPECT_EQ(form.pictureWindow()->pictureLabel->pixmap().size(), QSize(536, 266));
    EXPECT_TRUE(shell.opened.isEmpty());  // no outside viewer needed
    EXPECT_EQ(dialogs.shown.size(), 8u);

    // A missing picture is reported.
    ASSERT_TRUE(QFile::remove(picture));
    dialogs.messageAnswers = {platform::Dialogs::Ok, platform::Dialogs::Yes};
    QTest::mouseClick(form.helpButton, Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 11u);
    EXPECT_EQ(dialogs.shown[10].title, QStringLiteral("Application Error"));
    EXPECT_TRUE(dialogs.shown[10].text.contains(
        QStringLiteral("local-connection-example.jpg (File not found)\r\nin "
                       "Vantrel11/7/2013.Form1.PushButton5_Click at line 118")))
        << dialogs.shown[10].text.toStdString();
}

// Under tests/fixtures/with-keyring.sh: a real keyring of the test's own.
class LoginWindowKeyringTest : public LoginWindowTest {
protected:
    void SetUp() override {
        LoginWindowTest::SetUp();
        clearKeyring();
    }
};

TEST_F(LoginWindowKeyringTest, TheTypedPasswordGoesToTheKeyringUnderTheLoginShownNeverToTheFile) {
    {
        gui::LoginWindow form(dialogs, shell);
        form.show();
        QTest::keyClicks(form.serverEdit, QStringLiteral("db1"));
        QTest::keyClicks(form.portEdit, QStringLiteral("1433"));
        QTest::keyClicks(form.userEdit, QStringLiteral("sa"));
        QTest::keyClicks(form.passwordEdit, QStringLiteral("s3cr;t"));
    }  // closed at once: nothing typed is lost
    EXPECT_EQ(keyringEntry(QStringLiteral("sa@db1:1433")), QStringLiteral("s3cr;t"));
    EXPECT_EQ(stored("MSPassword"), QStringLiteral("<absent>"));

    gui::LoginWindow form(dialogs, shell);
    form.load();
    EXPECT_EQ(form.passwordEdit->text(), QStringLiteral("s3cr;t"));
    // Another user: the password shown is saved under that login too, and a
    // new one for it leaves the first login's entry alone.
    form.userEdit->setText(QStringLiteral("reader"));
    ASSERT_EVENTUALLY_EQ(keyringEntry(QStringLiteral("reader@db1:1433")), QStringLiteral("s3cr;t"));
    form.passwordEdit->setText(QStringLiteral("r"));
    ASSERT_EVENTUALLY_EQ(keyringEntry(QStringLiteral("reader@db1:1433")), QStringLiteral("r"));
    EXPECT_EQ(keyringEntry(QStringLiteral("sa@db1:1433")), QStringLiteral("s3cr;t"));
    // An emptied box is saved for its own login; going back to the first
    // login then saves no empty password over that login's entry.
    form.show();
    form.passwordEdit->clear();
    form.hide();  // saves at once what waits
    ASSERT_TRUE(platform::waitForStoredPasswords(std::chrono::seconds(5)));
    form.show();
    form.userEdit->setText(QStringLiteral("sa"));
    form.hide();
    ASSERT_TRUE(platform::waitForStoredPasswords(std::chrono::seconds(5)));
    EXPECT_EQ(keyringEntry(QStringLiteral("sa@db1:1433")), QStringLiteral("s3cr;t"));
    // A box emptied for one login and another login typed before the save:
    // only the first login's entry goes.
    form.show();
    form.userEdit->setText(QStringLiteral("reader"));
    form.passwordEdit->setText(QStringLiteral("r"));
    form.hide();
    ASSERT_TRUE(platform::waitForStoredPasswords(std::chrono::seconds(5)));
    form.show();
    form.passwordEdit->clear();
    form.userEdit->setText(QStringLiteral("sa"));
    form.hide();
    ASSERT_TRUE(platform::waitForStoredPasswords(std::chrono::seconds(5)));
    EXPECT_EQ(keyringEntry(QStringLiteral("sa@db1:1433")), QStringLiteral("s3cr;t"));
    EXPECT_EQ(keyringEntry(QStringLiteral("reader@db1:1433")), QString());
    EXPECT_EQ(stored("MSPassword"), QStringLiteral("<absent>"));
    EXPECT_TRUE(keyringNotices(form).isEmpty());
    EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace
