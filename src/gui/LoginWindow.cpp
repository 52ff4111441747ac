#include "gui/LoginWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHideEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <optional>

#include "core/catalogue/Catalogue.h"
#include "core/odbc/Connection.h"
#include "core/platform/PasswordStore.h"
#include "core/platform/Paths.h"
#include "gui/Chrome.h"
#include "gui/ConnectionOptionsPanel.h"
#include "gui/Dialogs.h"
#include "gui/DownloadPanel.h"
#include "gui/ErrorTrap.h"
#include "gui/EventPump.h"
#include "gui/HandlerNames.h"
#include "gui/KeyringNotice.h"
#include "gui/LoginCheck.h"
#include "gui/PasswordSaver.h"
#include "gui/PictureWindow.h"
#include "gui/Shell.h"
#include "gui/SplashWindow.h"
#include "gui/TableLists.h"
#include "gui/TransferWindow.h"
#include "gui/UploadPanel.h"
#include "gui/WindowHelpers.h"
#include "gui/WindowTexts.h"

namespace gui {

LoginWindow::LoginWindow(gui::Dialogs& dialogs, gui::Shell& shell, const QString& programFolder,
                         const odbc::ConnectOptions& connect)
    : dialogs_(dialogs),
      shell_(shell),
      programFolder_(programFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                             : programFolder),
      connect_(connect) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(text::login::DesignedTitle);
    setFixedSize(px(8040), px(3990));
    setFont(windowFont());
    buildControls();
    optionsPanel_ = new ConnectionOptionsPanel(dialogs_, *this, *loginFrame_);
    QObject::connect(optionsPanel_, &ConnectionOptionsPanel::changed, this,
                     &LoginWindow::onOptionsChanged);
    if (catalogue::sqliteStandsIn()) addDemoNote();
    applyDesignedWhite(*this);
    paintWhiteThrough(*loginFrame_);
    paintWhiteThrough(*optionsPanel_);
    saveLoginOnChange(boxes(), this);
    passwordSaver_ = std::make_unique<PasswordSaver>(boxes(), *this);
    // Every setting is saved from this window first: a store that cannot be
    // written is told over it.
    tellSettingsFailuresOver(this);
    // The hand over the two buttons that act, the arrow elsewhere ("Help"
    // included); the busy pointer is never replaced.
    setPointerOnHover(*this,
                      {this, loginFrame_, serverEdit_, userEdit_, passwordEdit_, databaseEdit_,
                       portEdit_, helpButton_},
                      Default);
    setPointerOnHover(*this, {nextButton_, testConnectionButton_}, Custom);
}

// Out of line: the header only declares the windows it owns.
LoginWindow::~LoginWindow() = default;

void LoginWindow::buildControls() {
    namespace t = text::login;
    loginFrame_ = place(new QGroupBox(t::Frame, this), "Frame1", 120, 120, 7800, 3210);
    place(new QLabel(t::Server, loginFrame_), "Label2", 240, 405, 1095, 255);
    serverEdit_ = place(new QLineEdit(loginFrame_), "Text1", 1320, 360, 4575, 345);
    place(new QLabel(t::Port, loginFrame_), "Label9", 6120, 405, 495, 255);
    portEdit_ = place(new QLineEdit(loginFrame_), "Text9", 6600, 360, 975, 345);
    place(new QLabel(t::User, loginFrame_), "Label1", 240, 885, 1095, 255);
    userEdit_ = place(new QLineEdit(loginFrame_), "Text2", 1320, 840, 6255, 345);
    place(new QLabel(t::Password, loginFrame_), "Label4", 240, 1365, 1095, 255);
    passwordEdit_ = place(new QLineEdit(loginFrame_), "Text3", 1320, 1320, 6255, 345);
    place(new QLabel(t::Database, loginFrame_), "Label3", 240, 1845, 975, 255);
    databaseEdit_ = place(new QLineEdit(loginFrame_), "Text4", 1320, 1800, 6255, 345);
    localConnectionCheck_ =
        place(new QCheckBox(t::LocalConnection, loginFrame_), "Check6", 1305, 2250, 1950, 255);
    testConnectionButton_ =
        place(new QPushButton(t::TestConnection, loginFrame_), "PushButton3", 240, 2610, 3600, 405);
    helpButton_ =
        place(new QPushButton(t::Help, loginFrame_), "PushButton5", 3960, 2610, 3600, 405);
    nextButton_ = place(new QPushButton(t::Next, this), "PushButton2", 120, 3450, 7800, 405);

    for (QPushButton* button : {testConnectionButton_, helpButton_, nextButton_}) {
        button->setFont(buttonFont());
        button->setAutoDefault(false);
    }
    // The password never shows in clear: one "*" per character.
    passwordEdit_->setEchoMode(QLineEdit::Password);
    passwordEdit_->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));

    // Keyboard order: server, port, user, password, database, the box, then
    // the buttons; the frame and labels take no focus.
    QWidget* order[] = {serverEdit_,           portEdit_,     userEdit_,
                        passwordEdit_,         databaseEdit_, localConnectionCheck_,
                        testConnectionButton_, helpButton_,   nextButton_};
    for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
    for (QLineEdit* box : {serverEdit_, portEdit_, userEdit_, passwordEdit_, databaseEdit_})
        box->installEventFilter(this);

    // Enter in any of the boxes presses "Next >".
    for (QLineEdit* box : {serverEdit_, portEdit_, userEdit_, passwordEdit_, databaseEdit_})
        connect(box, &QLineEdit::returnPressed, nextButton_, &QPushButton::click);
    connect(nextButton_, &QPushButton::clicked, this, &LoginWindow::onNextClicked);
    connect(testConnectionButton_, &QPushButton::clicked, this,
            &LoginWindow::onTestConnectionClicked);
    connect(helpButton_, &QPushButton::clicked, this, &LoginWindow::onHelpClicked);
}

void LoginWindow::addDemoNote() {
    demoNote_ = addTitleNote(*loginFrame_, text::login::DemoNote, "DemoNote");
    demoNote_->setToolTip(text::login::DemoNoteTip);
}

void LoginWindow::onOptionsChanged() {
    // The ticket logs in: no user name or password to type.
    const bool kerberos =
        optionsPanel_->security().authentication == catalogue::Authentication::Kerberos;
    userEdit_->setEnabled(!kerberos);
    passwordEdit_->setEnabled(!kerberos);
}

bool LoginWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (auto* box = qobject_cast<QLineEdit*>(watched)) {
            // Select the whole text, so that typing replaces it. A mouse click
            // would place the caret right after this, so select once more
            // when the click has been handled.
            box->setSelection(0, static_cast<int>(box->text().size()));
            if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
                QTimer::singleShot(0, box, [box] { box->selectAll(); });
            }
        }
    }
    return DesignedWindow::eventFilter(watched, event);
}

void LoginWindow::hideEvent(QHideEvent* event) {
    passwordSaver_->saveWaiting();
    DesignedWindow::hideEvent(event);
}

LoginBoxes LoginWindow::boxes() const {
    return {serverEdit_, portEdit_, userEdit_, passwordEdit_, databaseEdit_, localConnectionCheck_};
}

void LoginWindow::load() {
    // None of these steps may stop the start-up: a skin, picture or cursor
    // that cannot be used is simply left out.
    applySkin(*this, programFolder_);
    centerWindow(*this);
    setWindowTitle(text::ProgramName);
    setWindowIcon(QIcon(QStringLiteral(":/quorvale.png")));
    showHomePageAtRandom(shell_);
    splash_ = std::make_unique<SplashWindow>(programFolder_);
    splash_->showIfDue();

    const QString handCursor = programFolder_ + QStringLiteral("/HAND-M.CUR");
    if (platform::fileExists(handCursor)) {
        try {
            loadMouseIcon(handCursor);
        } catch (const std::exception&) {
            // A cursor file that cannot be read leaves the ordinary pointer.
        }
    }

    const platform::SavedPassword saved = restoreLogin(boxes(), *passwordSaver_);
    optionsPanel_->restore();
    passwordSaver_->tellWhereKept(saved.home, saved.password.isEmpty());

    // Automatic login, only when the login still works; a failed login
    // shows nothing.
    if (completeForAutomaticLogin(loginFields())) logIn(OnFailure::StaySilent);
}

void LoginWindow::start() {
    load();
    if (!transferWindowShown()) show();
}

TransferWindow& LoginWindow::transferWindow() {
    if (!transferWindow_) {
        transferWindow_ = std::make_unique<TransferWindow>(*this, dialogs_, &shell_);
        connect(transferWindow_.get(), &TransferWindow::unloaded, this, &LoginWindow::unloaded);
    }
    return *transferWindow_;
}

bool LoginWindow::transferWindowShown() const {
    return transferWindow_ && transferWindow_->isVisible();
}

void LoginWindow::onNextClicked() { logIn(OnFailure::Tell); }

void LoginWindow::logIn(OnFailure onFailure) {
    // The login and the tables are waited for with the window alive: a
    // second press meanwhile would list them twice over.
    if (loggingIn_) return;
    const Running running(loggingIn_);
    runUnlessStopped([&] { listTablesAndMoveOn(onFailure); });
}

void LoginWindow::listTablesAndMoveOn(OnFailure onFailure) {
    gui::ErrorTrap trap(dialogs_, handler::kNext);
    const catalogue::LoginFields login = loginFields();
    std::optional<QString> failure;
    if (!trap.step(100, [&] { failure = loginFailure(login, connect_); })) return;
    if (failure) {
        if (onFailure == OnFailure::Tell) dialogs_.messageBox(whyNotConnected(login, *failure));
        return;
    }
    optionsPanel_->tellProtection(login.security);
    // Each list is read whole before it replaces the old one: a failed read
    // leaves the old entries.
    using Panel = TransferWindow::Panel;
    trap.step(102, [&] {
        transferWindow().showTables(Panel::Download, userTables(loginFields(), connect_));
    });
    trap.step(104, [&] {
        transferWindow().showTables(Panel::Upload, userTables(loginFields(), connect_));
    });
    trap.step(106, [&] { transferWindow().show(); });
    trap.step(108, [&] { hide(); });
}

catalogue::LoginFields LoginWindow::loginFields() const {
    catalogue::LoginFields login;
    login.server = serverEdit_->text();
    login.port = portEdit_->text();
    login.user = userEdit_->text();
    login.password = passwordEdit_->text();
    login.database = databaseEdit_->text();
    login.localConnection = localConnectionCheck_->isChecked();
    login.security = optionsPanel_->security();
    login.driver = optionsPanel_->driver();
    return login;
}

void LoginWindow::onTestConnectionClicked() {
    if (loggingIn_) return;
    const Running running(loggingIn_);
    // Every failure, whatever its cause, ends in the one "Could not connect"
    // message, with the driver's own words beneath it. The busy pointer
    // stays while the answer is shown.
    setMousePointer(Hourglass);
    runUnlessStopped([&] {
        const catalogue::LoginFields login = loginFields();
        std::optional<QString> failure;
        try {
            failure = loginFailure(login, connect_);
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!failure) optionsPanel_->tellProtection(login.security);
        dialogs_.messageBox(failure ? whyNotConnected(login, *failure)
                                    : text::login::ConnectionSuccessful);
    });
    setMousePointer(Default);
}

void LoginWindow::onHelpClicked() {
    gui::ErrorTrap trap(dialogs_, handler::kHelp);
    QString help;
    trap.step(100, [&] { help = text::login::HelpText; });
    trap.step(114, [&] { dialogs_.messageBox(help); });
    int answer = gui::Dialogs::No;
    trap.step(
        116, [&] { answer = dialogs_.messageBox(text::login::HelpQuestion, gui::Dialogs::YesNo); });
    if (answer != gui::Dialogs::Yes) return;
    // Shown in a window of the program's own: a machine need not have a
    // picture viewer.
    trap.step(118, [&] {
        if (!pictureWindow_) pictureWindow_ = std::make_unique<PictureWindow>();
        // Beside this window, never over it: the picture looks much like it.
        pictureWindow_->showPicture(
            programFolder_ + QStringLiteral("/local-connection-example.jpg"), this);
    });
}

}  // namespace gui
