#pragma once

#include <memory>

#include "core/catalogue/LoginFields.h"
#include "core/odbc/Connection.h"
#include "gui/DesignedWindow.h"
#include "gui/LoginSettings.h"
#include "gui/LoginSource.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace gui {

class Dialogs;
class Shell;

class ConnectionOptionsPanel;
class PasswordSaver;
class PictureWindow;
class SplashWindow;
class TransferWindow;

// The login window. Its fields are the one live copy of the login: every
// database operation reads them here at the moment it runs.
//
// Controls and their object names (the names support, traces and tests use):
//   loginFrame_ "Frame1", serverEdit_ "Text1" (its label "Label2"),
//   portEdit_ "Text9" ("Label9"), userEdit_ "Text2" ("Label1"), passwordEdit_
//   "Text3" ("Label4"), databaseEdit_ "Text4" ("Label3"),
//   localConnectionCheck_ "Check6",
//   testConnectionButton_ "PushButton3", helpButton_ "PushButton5",
//   nextButton_ "PushButton2". The window itself is "Form1". While SQLite
//   stands in for SQL Server (the demo), demoNote_ "DemoNote" stands beside
//   the frame's title. "OptionsButton" ("Options >>") widens the window to
//   show optionsPanel_ "ConnectionOptions" (ConnectionOptionsPanel.h), which
//   also says beside the frame's title what a login left unprotected. The
//   texts are in WindowTexts.h; the stored login in LoginSettings.h, the
//   password's in PasswordSaver.h.
class LoginWindow : public DesignedWindow, public LoginSource {
    Q_OBJECT
public:
    // `programFolder` is where the optional files beside the program are
    // looked for (hand cursor, skin, splash pictures, help picture); by
    // default the folder of the running program. `connect` is how every
    // connection of the program is opened (tests shorten the login time-out
    // or point the default port at a server of their own).
    LoginWindow(gui::Dialogs& dialogs, gui::Shell& shell, const QString& programFolder = QString(),
                const odbc::ConnectOptions& connect = {});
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
    enum class OnFailure { Tell, StaySilent };
    void logIn(OnFailure onFailure);
    void listTablesAndMoveOn(OnFailure onFailure);
    LoginBoxes boxes() const;

    QGroupBox* loginFrame_;
    QLineEdit* serverEdit_;
    QLineEdit* portEdit_;
    QLineEdit* userEdit_;
    QLineEdit* passwordEdit_;
    QLineEdit* databaseEdit_;
    QCheckBox* localConnectionCheck_;
    QPushButton* testConnectionButton_;
    QPushButton* helpButton_;
    QPushButton* nextButton_;
    QLabel* demoNote_ = nullptr;  // only while SQLite stands in
    ConnectionOptionsPanel* optionsPanel_;

    gui::Dialogs& dialogs_;
    gui::Shell& shell_;
    QString programFolder_;
    odbc::ConnectOptions connect_;
    std::unique_ptr<SplashWindow> splash_;
    std::unique_ptr<TransferWindow> transferWindow_;
    std::unique_ptr<PictureWindow> pictureWindow_;
    // A login of "Next >" or "Test Connection" is waited for: a press of
    // either meanwhile is turned away.
    bool loggingIn_ = false;
    // Declared last: it saves a waiting password while the boxes still live.
    std::unique_ptr<PasswordSaver> passwordSaver_;
};

}  // namespace gui
