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
#include "fixtures/WindowControls.h"
#include "gui/LoginCheck.h"
#include "gui/LoginWindow.h"
#include "gui/PasswordSaver.h"
#include "gui/PictureWindow.h"

namespace {

// Waits as QTRY_COMPARE does, while events flow, but fails the test:
// QTRY_COMPARE reports to Qt Test, which this runner never reads.
#define ASSERT_EVENTUALLY_EQ(actual, expected)                         \
    do {                                                               \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }); \
        ASSERT_EQ(actual, expected);                                   \
    } while (false)

// How long the window waits before saving a password, and before telling
// where it went: the tests wait past these.
constexpr int kSaveDelayMs = static_cast<int>(gui::PasswordSaver::kSaveDelay.count());
// Both delays are taken from PasswordSaver, so the waits follow any change to its timings.
constexpr int kNoticeRestMs = static_cast<int>(gui::PasswordSaver::kNoticeRest.count());

// Dialogs and shell are passed to each window by reference and belong to the fixture, so they
// outlive every window made in a test.
class LoginWindowTest : public TempFolderTest {
protected:
    ScriptedDialogs dialogs;
    RecordingShell shell;

    // Reads the settings file again on each call, so it sees what the window has written to disk;
    // an absent key reads as <absent>, which keeps it apart from a stored empty string.
    QString stored(const char* key) {
        QSettings reader(platform::settingsFilePath(), QSettings::IniFormat);
        return reader
            .value(QStringLiteral("Quorvale/") + QString::fromUtf8(key), QStringLiteral("<absent>"))
            .toString();
    }
    // The visible boxes saying the password went to the file.
    static QList<QMessageBox*> keyringNotices(const QWidget& form) {
        // Notices are found by object name among the form's children, and hidden ones are skipped,
        // so a closed notice drops out of the count.
        QList<QMessageBox*> shown;
        for (QMessageBox* box : form.findChildren<QMessageBox*>(QStringLiteral("KeyringNotice")))
            if (box->isVisible()) shown << box;
        return shown;
    }
};

TEST_F(LoginWindowTest, ShowsTheDesignedCaptionsInRowsThatReadTopToBottom) {
    gui::LoginWindow form(dialogs, shell);
    const LoginControls ui(form);
    // The window's designed size in pixels, before Options widens it.
    EXPECT_EQ(form.size(), QSize(536, 266));
    EXPECT_EQ(ui.loginFrame->title(), QStringLiteral("MS SQL Server Login"));
    // Each row: its caption, then its box (or boxes) to the right.
    struct Row {
        QWidget* caption;
        const char* text;
        QWidget* box;
    } rows[] = {
        {ui.serverLabel, "Server:", ui.serverEdit},
        {ui.userLabel, "Username:", ui.userEdit},
        {ui.passwordLabel, "Password:", ui.passwordEdit},
        {ui.databaseLabel, "Database:", ui.databaseEdit},
        {ui.localConnectionCheck, "Local Connection", ui.localConnectionCheck},
        {ui.testConnectionButton, "Test Connection", ui.helpButton},
    };
    const auto captionOf = [](QWidget* w) {
        if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
        return qobject_cast<QAbstractButton*>(w)->text();
    };
    // Two widgets share a row when their vertical extents overlap: tops 10 and 12 with bottoms 30
    // and 32 overlap, while a widget whose top is below the other's bottom does not.
    const auto sameRow = [](QWidget* a, QWidget* b) {
        return a->geometry().top() < b->geometry().bottom() &&
               b->geometry().top() < a->geometry().bottom();
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(captionOf(row.caption), QString::fromUtf8(row.text));
        EXPECT_TRUE(sameRow(row.caption, row.box)) << row.text;
        // A caption that is its own box has nothing to its right to compare with.
        if (row.box != row.caption)
            EXPECT_LE(row.caption->geometry().right(), row.box->geometry().left()) << row.text;
        // Each caption must start below the previous row's box, so the rows read strictly from top
        // to bottom.
        if (i > 0)
            EXPECT_GT(row.caption->geometry().top(), rows[i - 1].box->geometry().bottom())
                << row.text;
    }
    EXPECT_EQ(ui.helpButton->text(), QStringLiteral("Help"));
    // The port to the right of the server, on its row.
    EXPECT_EQ(ui.portLabel->text(), QStringLiteral("Port:"));
    EXPECT_TRUE(sameRow(ui.serverEdit, ui.portEdit));
    EXPECT_LE(ui.serverEdit->geometry().right(), ui.portLabel->geometry().left());
    EXPECT_LE(ui.portLabel->geometry().right(), ui.portEdit->geometry().left());
    // Nothing one types in or clicks covers another, and nothing leaves the
    // frame (a caption may touch its box: it has no background).
    const QList<QWidget*> inFrame =
        ui.loginFrame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Hidden widgets are skipped, and labels are left out of the overlap check because a caption
    // may touch its box.
    for (QWidget* one : inFrame) {
        if (one->isHidden()) continue;
        EXPECT_TRUE(ui.loginFrame->rect().contains(one->geometry()))
            << one->objectName().toStdString();
        for (QWidget* other : inFrame)
            if (other != one && !other->isHidden() && !qobject_cast<QLabel*>(one) &&
                !qobject_cast<QLabel*>(other))
                EXPECT_FALSE(one->geometry().intersects(other->geometry()))
                    << one->objectName().toStdString() << " " << other->objectName().toStdString();
    }
    // "Next >" under the frame, across its whole width.
    EXPECT_EQ(ui.nextButton->text(), QStringLiteral("Next >"));
    EXPECT_GT(ui.nextButton->geometry().top(), ui.loginFrame->geometry().bottom());
    EXPECT_EQ(ui.nextButton->geometry().left(), ui.loginFrame->geometry().left());
    EXPECT_EQ(ui.nextButton->width(), ui.loginFrame->width());
    // Fonts: bold Arial 9 pt, buttons bold Arial 11.25 pt.
    EXPECT_EQ(ui.serverEdit->font().family(), QStringLiteral("Arial"));
    EXPECT_TRUE(ui.databaseLabel->font().bold());
    EXPECT_DOUBLE_EQ(ui.localConnectionCheck->font().pointSizeF(), 9.0);
    EXPECT_DOUBLE_EQ(ui.testConnectionButton->font().pointSizeF(), 11.25);
    EXPECT_TRUE(ui.nextButton->font().bold());
}

TEST_F(LoginWindowTest, TabOrderRunsThroughTheLoginThenTheButtons) {
    gui::LoginWindow form(dialogs, shell);
    const LoginControls ui(form);
    form.show();
    // Making the window active lets focusWidget() report the focused box in the offscreen run.
    QApplication::setActiveWindow(&form);
    ui.serverEdit->setFocus();
    QWidget* expected[] = {ui.portEdit,
                           ui.userEdit,
                           ui.passwordEdit,
                           ui.databaseEdit,
                           ui.localConnectionCheck,
                           ui.testConnectionButton,
                           ui.helpButton,
                           ui.nextButton,
                           ui.serverEdit};
    // Each Tab goes to whichever widget has the focus, so the loop walks the chain as a user
    // would; the last step wraps back to the server box.
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

TEST_F(LoginWindowTest, OptionsWidenTheWindowAndEachIsSavedAndRestoredUnderItsOwnKey) {
    {
        gui::LoginWindow form(dialogs, shell);
        const LoginControls ui(form);
        form.show();
        const OptionsControls options(form);
        EXPECT_EQ(ui.optionsButton->text(), QStringLiteral("&Options >>"));
        EXPECT_FALSE(options.panel->isVisible());
        ui.optionsButton->click();
        // Options widens the window from 536 to 904 pixels; the height stays at 266.
        EXPECT_EQ(form.size(), QSize(904, 266));
        EXPECT_TRUE(options.panel->isVisible());
        // Mandatory comes with the certificate check; Off leaves nothing to check.
        options.encryptionBox->setCurrentText(QStringLiteral("Mandatory"));
        EXPECT_TRUE(options.certificateCheck->isChecked());
        EXPECT_FALSE(options.authorityEdit->isEnabled());
        // The file box's answer is queued before Browse, so the picker returns this path.
        dialogs.fileAnswers.push_back({QStringLiteral("/etc/company-ca.pem")});
        options.fileAuthority->click();
        options.browseButton->click();
        options.authenticationBox->setCurrentText(
            QStringLiteral("Windows (Kerberos, the current ticket)"));
        // Kerberos authentication disables the user and password boxes.
        EXPECT_FALSE(ui.userEdit->isEnabled());
        EXPECT_FALSE(ui.passwordEdit->isEnabled());
        const catalogue::ConnectionSecurity chosen = form.loginFields().security;
        EXPECT_EQ(chosen, (catalogue::ConnectionSecurity{catalogue::Encryption::Mandatory, true,
                                                         QStringLiteral("/etc/company-ca.pem"),
                                                         catalogue::Authentication::Kerberos}));
        // Each choice is written at once under its own key, as a lower-case word or as 1 or 0.
        EXPECT_EQ(stored("Encryption"), QStringLiteral("mandatory"));
        EXPECT_EQ(stored("CheckCertificate"), QStringLiteral("1"));
        EXPECT_EQ(stored("CertificateAuthority"), QStringLiteral("/etc/company-ca.pem"));
        EXPECT_EQ(stored("Authentication"), QStringLiteral("kerberos"));
        // Microsoft's drivers the tests list, the newest first.
        ASSERT_EQ(options.driverBox->count(), 3);
        EXPECT_EQ(options.driverBox->itemText(0), QStringLiteral("SQL Server"));
        EXPECT_EQ(options.driverBox->itemText(1), QStringLiteral("ODBC Driver 18 for SQL Server"));
        // With no driver picked yet, the login carries an empty driver string.
        EXPECT_EQ(form.loginFields().driver, QString());
        options.driverBox->setCurrentIndex(2);
        EXPECT_EQ(stored("Driver"), QStringLiteral("ODBC Driver 17 for SQL Server"));
        // A second click hides the options again and the window narrows back to 536 by 266.
        ui.optionsButton->click();
        EXPECT_EQ(form.size(), QSize(536, 266));
        // Off disables the certificate check but leaves it ticked, as the reload below shows with
        // true.
        options.encryptionBox->setCurrentText(QStringLiteral("Off"));
        EXPECT_FALSE(options.certificateCheck->isEnabled());
        EXPECT_EQ(stored("Encryption"), QStringLiteral("off"));
    }
    // A second window reads everything back from the settings, including choices made while the
    // options were hidden.
    gui::LoginWindow again(dialogs, shell);
    const LoginControls againUi(again);
    again.load();
    EXPECT_EQ(again.loginFields().security,
              (catalogue::ConnectionSecurity{catalogue::Encryption::Off, true,
                                             QStringLiteral("/etc/company-ca.pem"),
                                             catalogue::Authentication::Kerberos}));
    EXPECT_EQ(again.loginFields().driver, QStringLiteral("ODBC Driver 17 for SQL Server"));
    // The restored Kerberos choice disables the user box again.
    EXPECT_FALSE(againUi.userEdit->isEnabled());
}

TEST_F(LoginWindowTest, MasksThePasswordAndWithoutAKeyringKeepsItInTheFileSayingSoOnce) {
    // No keyring answers here (the tests have no session bus).
    {
        gui::LoginWindow form(dialogs, shell);
        const LoginControls ui(form);
        form.show();
        // A semicolon matters in INI files and connection strings, so the password must be stored
        // and read back with it intact.
        QTest::keyClicks(ui.passwordEdit, QStringLiteral("s3cr;t"));
        EXPECT_EQ(ui.passwordEdit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(ui.passwordEdit->displayText(), QStringLiteral("******"));
        // The password is saved only after typing rests, so the check waits with events flowing.
        ASSERT_EVENTUALLY_EQ(stored("MSPassword"), QStringLiteral("s3cr;t"));
        ASSERT_EVENTUALLY_EQ(keyringNotices(form).size(), 1);
        QMessageBox* notice = keyringNotices(form).first();
        EXPECT_EQ(notice->text(), QStringLiteral("Your password is kept in a file readable by "
                                                 "you alone, because no keyring answered."));
        EXPECT_EQ(notice->windowModality(), Qt::NonModal);  // typing goes on behind it
        // Once a run: more typing saves without another box.
        QTest::keyClicks(ui.passwordEdit, QStringLiteral("2"));
        ASSERT_EVENTUALLY_EQ(stored("MSPassword"), QStringLiteral("s3cr;t2"));
        // A short wait gives a second notice time to appear if one were going to.
        QTest::qWait(100);
        EXPECT_EQ(keyringNotices(form).size(), 1);
        EXPECT_TRUE(dialogs.shown.empty());
        notice->close();  // closed without the tick: shown again next run
    }
    // The next run says so again (after the restore), until the box is ticked.
    for (const bool tick : {true, false}) {
        gui::LoginWindow form(dialogs, shell);
        const LoginControls ui(form);
        // load() restores the password kept in the file.
        form.load();
        EXPECT_EQ(ui.passwordEdit->text(), QStringLiteral("s3cr;t2"));
        if (!tick) {
            QTest::qWait(2 * kNoticeRestMs);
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
    const LoginControls ui(form);
    form.show();
    QTest::keyClicks(ui.passwordEdit, QStringLiteral("pw"));
    // Another box comes up before the password is saved (the answer to a
    // failed login, say).
    QMessageBox other(QMessageBox::Information, QStringLiteral("Vellacourt"),
                      QStringLiteral("Could not connect."), QMessageBox::Ok, &form);
    other.setModal(true);
    other.show();
    ASSERT_EVENTUALLY_EQ(stored("MSPassword"), QStringLiteral("pw"));
    // Twice the rest time is waited so that a notice shown despite the other box would be seen.
    QTest::qWait(2 * kNoticeRestMs);
    EXPECT_TRUE(keyringNotices(form).isEmpty());
    other.close();
    // Still typing, in another box: the notice keeps waiting.
    QElapsedTimer sinceLastKey;
    // Six keys, each a third of the rest time apart, keep typing going for about two rest periods,
    // and the notice must stay away the whole time.
    for (int key = 0; key < 6; ++key) {
        QTest::keyClick(ui.databaseEdit, Qt::Key_A);
        sinceLastKey.start();
        QTest::qWait(kNoticeRestMs / 3);
        EXPECT_TRUE(keyringNotices(form).isEmpty()) << key;
    }
    ASSERT_EVENTUALLY_EQ(keyringNotices(form).size(), 1);
    // The notice may come only once a full rest has passed since the last key.
    EXPECT_GE(sinceLastKey.elapsed(), kNoticeRestMs);
}

TEST_F(LoginWindowTest, ASettingsStoreThatCannotBeWrittenIsToldOnceAndNoPasswordFileClaimed) {
    // A folder at the settings file's path makes every write fail with "Is a directory".
    ASSERT_TRUE(QDir().mkpath(platform::settingsFilePath()));  // a folder where the file should be
    gui::LoginWindow form(dialogs, shell);
    const LoginControls ui(form);
    form.show();
    // Saved off the window's thread, as every password is.
    QTest::keyClicks(ui.passwordEdit, QStringLiteral("s3cr;t"));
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
    QTest::keyClicks(ui.serverEdit, QStringLiteral("db1"));
    QTest::keyClicks(ui.passwordEdit, QStringLiteral("2"));
    QTest::qWait(2 * kSaveDelayMs);
    // Waits for the background password saves to finish, then handles events so that any box they
    // queued would already be visible.
    ASSERT_TRUE(platform::waitForStoredPasswords(std::chrono::seconds(5)));
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes().size(), 1);
    // No keyring notice either, since the password never reached the file.
    EXPECT_TRUE(keyringNotices(form).isEmpty());
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(LoginWindowTest, SelectsTheWholeTextWhenABoxGetsTheFocus) {
    gui::LoginWindow form(dialogs, shell);
    const LoginControls ui(form);
    form.show();
    QApplication::setActiveWindow(&form);
    ui.userEdit->setText(QStringLiteral("administrator"));
    ui.serverEdit->setFocus();
    QTest::keyClick(ui.serverEdit, Qt::Key_Tab);  // to the port
    QTest::keyClick(ui.portEdit, Qt::Key_Tab);    // to the user name
    ASSERT_EQ(QApplication::focusWidget(), ui.userEdit);
    EXPECT_EQ(ui.userEdit->selectedText(), QStringLiteral("administrator"));
    QTest::keyClicks(ui.userEdit, QStringLiteral("sa"));
    EXPECT_EQ(ui.userEdit->text(), QStringLiteral("sa"));
    // A mouse click into a box selects its text as well.
    ui.databaseEdit->setText(QStringLiteral("Sales"));
    // Events are processed before the check, since the select-all on a click may come after the
    // click's own handling.
    QTest::mouseClick(ui.databaseEdit, Qt::LeftButton, {}, QPoint(5, 5));
    QCoreApplication::processEvents();
    EXPECT_EQ(ui.databaseEdit->selectedText(), QStringLiteral("Sales"));
}

TEST_F(LoginWindowTest, StoresEveryFieldOnEveryChange) {
    gui::LoginWindow form(dialogs, shell);
    const LoginControls ui(form);
    form.show();
    // (The password is saved when typing rests: see the keyring tests.)
    const std::pair<QLineEdit*, const char*> boxes[] = {{ui.serverEdit, "MSServer"},
                                                        {ui.portEdit, "MSPort"},
                                                        {ui.userEdit, "MSUser"},
                                                        {ui.databaseEdit, "MSDatabase"}};
    for (const auto& [box, key] : boxes) {
        // Setting old first makes clear() a real change, so the empty text gets written.
        box->setText(QStringLiteral("old"));
        box->clear();
        EXPECT_EQ(stored(key), QString()) << key;  // clearing stores the empty text
        QString typed;
        for (QChar c : QStringLiteral("db 1")) {
            // The space in "db 1" is sent as a key too, and the stored value must follow every
            // keystroke.
            QTest::keyClick(box, c.toLatin1());
            typed += c;
            EXPECT_EQ(stored(key), typed) << key;  // written at each keystroke
        }
    }
}

TEST_F(LoginWindowTest, TheLocalConnectionBoxStoresOneOrZeroAndLeavesThePortAlone) {
    gui::LoginWindow form(dialogs, shell);
    const LoginControls ui(form);
    form.show();
    ui.portEdit->setText(QStringLiteral("1500"));
    // The click lands 6 pixels in from the left at mid-height.
    QTest::mouseClick(ui.localConnectionCheck, Qt::LeftButton, {},
                      QPoint(6, ui.localConnectionCheck->height() / 2));
    EXPECT_TRUE(ui.localConnectionCheck->isChecked());
    EXPECT_EQ(stored("Local Connection"), QStringLiteral("1"));
    // Ticking the box must leave the port's text and its enabled state unchanged.
    EXPECT_EQ(ui.portEdit->text(), QStringLiteral("1500"));
    EXPECT_TRUE(ui.portEdit->isEnabled());
    QTest::mouseClick(ui.localConnectionCheck, Qt::LeftButton, {},
                      QPoint(6, ui.localConnectionCheck->height() / 2));
    EXPECT_EQ(stored("Local Connection"), QStringLiteral("0"));
}

TEST_F(LoginWindowTest, AnEmptyStoreStartsWithEmptyFieldsAndThePort1433) {
    gui::LoginWindow form(dialogs, shell);
    const LoginControls ui(form);
    form.load();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Quorvale"));
    EXPECT_EQ(ui.serverEdit->text(), QString());
    EXPECT_EQ(ui.userEdit->text(), QString());
    EXPECT_EQ(ui.passwordEdit->text(), QString());
    EXPECT_EQ(ui.databaseEdit->text(), QString());
    EXPECT_EQ(ui.portEdit->text(), QStringLiteral("1433"));
    EXPECT_FALSE(ui.localConnectionCheck->isChecked());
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
    const LoginControls ui(form);
    FillLogin(form, db.login());
    std::vector<int> pointerWhileShown;
    // onShow runs while each box is up, so it records the pointer the user sees during the
    // message: the hourglass.
    dialogs.onShow = [&](const ScriptedDialogs::Shown&) {
        pointerWhileShown.push_back(form.mousePointer());
    };
    QTest::mouseClick(ui.testConnectionButton, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Connection successful.")});
    EXPECT_EQ(dialogs.shown[0].flags, gui::Dialogs::OkOnly);
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Vellacourt"));
    EXPECT_EQ(pointerWhileShown, std::vector<int>{gui::DesignedWindow::Hourglass});
    // Afterwards the pointer and any override cursor are back to normal, so no busy cursor is left
    // behind.
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(LoginWindowTest, TestConnectionReportsAFailureOnceAndResetsThePointer) {
    SqliteDatabase db;
    gui::LoginWindow form(dialogs, shell);
    const LoginControls ui(form);
    // A local login whose database path cannot exist makes the connection fail.
    catalogue::LoginFields login = db.login(/*local=*/true);
    login.database = QStringLiteral("/nonexistent-folder/deeper/x.db");
    FillLogin(form, login);
    QTest::mouseClick(ui.testConnectionButton, Qt::LeftButton);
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
    EXPECT_EQ(gui::couldNotConnect(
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
    const LoginControls ui(form);
    catalogue::LoginFields login = db.login();
    login.database = QStringLiteral("/nonexistent-folder/deeper/x.db");
    FillLogin(form, login);
    form.show();
    for (QLineEdit* box :
         {ui.serverEdit, ui.portEdit, ui.userEdit, ui.passwordEdit, ui.databaseEdit})
        QTest::keyClick(box, Qt::Key_Return);
    // Each of the five Returns presses Next against the missing database, and each fails with its
    // own box.
    EXPECT_EQ(dialogs.messages().size(), 5);  // "Could not connect" each time
    ui.databaseEdit->setText(db.file());
    QTest::keyClick(ui.databaseEdit, Qt::Key_Enter);  // the keypad's Enter too
    // With the real database file in place, the keypad's Enter reaches the transfer window.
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
    const LoginControls ui(form);
    // The first box is answered Ok and the second, a Yes/No question, No; No must open no picture
    // window.
    dialogs.messageAnswers = {gui::Dialogs::Ok, gui::Dialogs::No};
    QTest::mouseClick(ui.helpButton, Qt::LeftButton);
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
    EXPECT_EQ(dialogs.shown[1].flags, gui::Dialogs::YesNo);
    EXPECT_EQ(form.pictureWindow(), nullptr);

    // The picture looks much like the login window itself: it opens titled
    // as an example, beside the window and never over it, and Escape closes it.
    form.show();
    // Three positions, one at the top-left corner, check that the picture window is placed beside
    // the form each time.
    for (const QPoint& at : {QPoint(0, 0), QPoint(132, 167), QPoint(264, 334)}) {
        form.move(at);
        QCoreApplication::processEvents();
        dialogs.messageAnswers = {gui::Dialogs::Ok, gui::Dialogs::Yes};
        QTest::mouseClick(ui.helpButton, Qt::LeftButton);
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
    // The picture is the same size as the login window, 536 by 266.
    EXPECT_EQ(control<QLabel>(*form.pictureWindow(), "Picture")->pixmap().size(), QSize(536, 266));
    EXPECT_TRUE(shell.opened.isEmpty());  // no outside viewer needed
    // Two boxes before the loop plus two for each of the three passes: 8.
    EXPECT_EQ(dialogs.shown.size(), 8u);

    // A missing picture is reported.
    ASSERT_TRUE(QFile::remove(picture));
    dialogs.messageAnswers = {gui::Dialogs::Ok, gui::Dialogs::Yes};
    QTest::mouseClick(ui.helpButton, Qt::LeftButton);
    // This run adds the two help boxes and an error box: 11 in all, with the error at index 10.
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
    // The keyring is cleared after the base setup, so entries left by an earlier test cannot
    // answer.
    void SetUp() override {
        LoginWindowTest::SetUp();
        clearKeyring();
    }
};

TEST_F(LoginWindowKeyringTest, TheTypedPasswordGoesToTheKeyringUnderTheLoginShownNeverToTheFile) {
    {
        gui::LoginWindow form(dialogs, shell);
        const LoginControls ui(form);
        form.show();
        QTest::keyClicks(ui.serverEdit, QStringLiteral("db1"));
        QTest::keyClicks(ui.portEdit, QStringLiteral("1433"));
        QTest::keyClicks(ui.userEdit, QStringLiteral("sa"));
        QTest::keyClicks(ui.passwordEdit, QStringLiteral("s3cr;t"));
    }  // closed at once: nothing typed is lost
    // The keyring entry is keyed by user@server:port, so each login has its own; the settings file
    // gets no password.
    EXPECT_EQ(keyringEntry(QStringLiteral("sa@db1:1433")), QStringLiteral("s3cr;t"));
    EXPECT_EQ(stored("MSPassword"), QStringLiteral("<absent>"));

    gui::LoginWindow form(dialogs, shell);
    const LoginControls ui(form);
    form.load();
    EXPECT_EQ(ui.passwordEdit->text(), QStringLiteral("s3cr;t"));
    // Another user: the password shown is saved under that login too, and a
    // new one for it leaves the first login's entry alone.
    ui.userEdit->setText(QStringLiteral("reader"));
    ASSERT_EVENTUALLY_EQ(keyringEntry(QStringLiteral("reader@db1:1433")), QStringLiteral("s3cr;t"));
    ui.passwordEdit->setText(QStringLiteral("r"));
    ASSERT_EVENTUALLY_EQ(keyringEntry(QStringLiteral("reader@db1:1433")), QStringLiteral("r"));
    EXPECT_EQ(keyringEntry(QStringLiteral("sa@db1:1433")), QStringLiteral("s3cr;t"));
    // An emptied box is saved for its own login; going back to the first
    // login then saves no empty password over that login's entry.
    form.show();
    ui.passwordEdit->clear();
    form.hide();  // saves at once what waits
    ASSERT_TRUE(platform::waitForStoredPasswords(std::chrono::seconds(5)));
    form.show();
    ui.userEdit->setText(QStringLiteral("sa"));
    form.hide();
    ASSERT_TRUE(platform::waitForStoredPasswords(std::chrono::seconds(5)));
    EXPECT_EQ(keyringEntry(QStringLiteral("sa@db1:1433")), QStringLiteral("s3cr;t"));
    // A box emptied for one login and another login typed before the save:
    // only the first login's entry goes.
    form.show();
    ui.userEdit->setText(QStringLiteral("reader"));
    ui.passwordEdit->setText(QStringLiteral("r"));
    form.hide();
    ASSERT_TRUE(platform::waitForStoredPasswords(std::chrono::seconds(5)));
    form.show();
    ui.passwordEdit->clear();
    ui.userEdit->setText(QStringLiteral("sa"));
    form.hide();
    ASSERT_TRUE(platform::waitForStoredPasswords(std::chrono::seconds(5)));
    EXPECT_EQ(keyringEntry(QStringLiteral("sa@db1:1433")), QStringLiteral("s3cr;t"));
    // The reader entry, emptied before the user went back to sa, is gone, while sa keeps its
    // password.
    EXPECT_EQ(keyringEntry(QStringLiteral("reader@db1:1433")), QString());
    EXPECT_EQ(stored("MSPassword"), QStringLiteral("<absent>"));
    EXPECT_TRUE(keyringNotices(form).isEmpty());
    EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace
