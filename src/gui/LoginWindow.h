#pragma once

#include <memory>

#include "core/catalogue/LoginFields.h"
#include "core/odbc/Connection.h"
#include "core/platform/PasswordStore.h"
#include "gui/DesignedWindow.h"
#include "gui/LoginSource.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace platform {
class Dialogs;
class Shell;
}  // namespace platform

namespace gui {

class ConnectionOptionsPanel;
class PictureWindow;
class SplashWindow;
class TransferWindow;

// The login window. Its fields are the one live copy of the login: every
// database operation reads them here at the moment it runs.
//
// Controls and their object names (the names support and traces use):
//   loginFrame "Frame1", serverLabel "Label2", serverEdit "Text1",
//   portLabel "Label9", portEdit "Text9", userLabel "Label1", userEdit "Text2",
//   passwordLabel "Label4", passwordEdit "Text3", databaseLabel "Label3",
//   databaseEdit "Text4", localConnectionCheck "Check6",
//   testConnectionButton "PushButton3", helpButton "PushButton5",
//   nextButton "PushButton2". The window itself is "Form1". While SQLite
//   stands in for SQL Server (the demo), demoNote "DemoNote" stands beside
//   the frame's title. optionsButton "OptionsButton" ("Options >>") widens
//   the window to show optionsPanel (ConnectionOptionsPanel.h), which also
//   says beside the frame's title what a login left unprotected.
class LoginWindow : public DesignedWindow, public LoginSource {
    Q_OBJECT
public:
    // `programFolder` is where the optional files beside the program are
    // looked for (hand cursor, skin, splash pictures, help picture); by
    // default the folder of the running program. `connect` is how every
    // connection of the program is opened (tests shorten the login time-out
    // or point the default port at a server of their own).
    LoginWindow(platform::Dialogs& dialogs, platform::Shell& shell,
                const QString& programFolder = QString(), const odbc::ConnectOptions& connect = {});
    ~LoginWindow() override;

    // The start-up steps of the window, in order: skin, centring, caption,
    // icon, the occasional home page, the splash, the hand cursor, the
    // restoring of the login and the automatic login.
    void load();

    // Program start: loads the window and shows it, unless the automatic
    // login has already moved on to the transfer window. The login window is
    // never shown before that is known, so it cannot flash.
    void start();

    catalogue::LoginFields loginFields() const override;
    odbc::ConnectOptions connectOptions() const override { return connect_; }
    QString programFolder() const override { return programFolder_; }
    void showLoginWindow() override { show(); }

    // The window of the help's picture; null until the picture was shown.
    PictureWindow* pictureWindow() const { return pictureWindow_.get(); }

    // The transfer window, loaded on first use (its set-up runs then).
    TransferWindow& transferWindow();
    bool isTransferWindowLoaded() const { return transferWindow_ != nullptr; }
    // True once the transfer window is on screen (after "Next >").
    bool transferWindowShown() const;

    QGroupBox* loginFrame;
    QLabel* serverLabel;
    QLineEdit* serverEdit;
    QLabel* portLabel;
    QLineEdit* portEdit;
    QLabel* userLabel;
    QLineEdit* userEdit;
    QLabel* passwordLabel;
    QLineEdit* passwordEdit;
    QLabel* databaseLabel;
    QLineEdit* databaseEdit;
    QCheckBox* localConnectionCheck;
    QPushButton* testConnectionButton;
    QPushButton* helpButton;
    QPushButton* nextButton;
    QLabel* demoNote = nullptr;  // only while SQLite stands in
    QPushButton* optionsButton;
    ConnectionOptionsPanel* optionsPanel;

    static inline const QString kConnectionSuccessful = QStringLiteral("Connection successful.");
    static inline const QString kCouldNotConnect =
        QStringLiteral("Could not connect. Please check with your administrator.");
    // kCouldNotConnect, a blank line and the driver's own messages, one a
    // line.
    static QString couldNotConnect(const QString& driverMessage);
    // Beside the frame's title while SQLite stands in for SQL Server.
    static inline const QString kDemoNote =
        QStringLiteral("Demo: no password is checked, any server name is taken");
    static inline const QString kDemoNoteTip = QStringLiteral(
        "SQLite stands in for SQL Server here: the database is the file named under Database; "
        "the server name, user name and password are passed on but never checked.");
    // Above the driver's words when SQLite stands in and the database file
    // is not there (a mistyped path makes no new database).
    static inline const QString kNoDatabaseFile = QStringLiteral(
        "There is no database file %1: SQLite, standing in for SQL Server here, opens only a "
        "database file that exists.");
    static QString helpText();
    static inline const QString kHelpQuestion =
        QStringLiteral("Would you like to see an image of how I connect locally?");
    // How long typing rests before the password is saved.
    static constexpr int kPasswordSaveDelayMs = 300;
    // How long typing rests, with no other box up, before the keyring
    // notice shows.
    static constexpr int kKeyringNoticeRestMs = 1000;

public slots:
    void onNextClicked();
    void onTestConnectionClicked();
    void onHelpClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildControls();
    void addDemoNote();
    void onOptionsChanged();
    // kCouldNotConnect and why, for the login that failed.
    static QString whyNotConnected(const catalogue::LoginFields& login,
                                   const QString& driverMessage);
    enum class OnFailure { Tell, StaySilent };
    void logIn(OnFailure onFailure);
    void listTablesAndMoveOn(OnFailure onFailure);
    void connectSettings();
    void restoreLogin();
    platform::PasswordOwner passwordOwner() const;
    // The password is saved off this thread, a moment after typing rests,
    // under the server, port and user the boxes show; at once when the
    // window hides or goes.
    void savePasswordSoon();
    void savePasswordNow();
    void savePasswordNow(const platform::PasswordOwner& owner);
    void passwordSaved(platform::PasswordHome home, bool empty);
    void showKeyringNoticeOnce();

    platform::Dialogs& dialogs_;
    platform::Shell& shell_;
    QString programFolder_;
    odbc::ConnectOptions connect_;
    std::unique_ptr<SplashWindow> splash_;
    std::unique_ptr<TransferWindow> transferWindow_;
    std::unique_ptr<PictureWindow> pictureWindow_;
    // A login of "Next >" or "Test Connection" is waited for: a press of
    // either meanwhile is turned away.
    bool loggingIn_ = false;
    QTimer* passwordSaveTimer_ = nullptr;
    platform::PasswordOwner typedFor_;  // the login shown when the password last changed
    bool restoring_ = false;            // the boxes are being filled from the settings
    bool keyringNoticeShown_ = false;
};

}  // namespace gui
