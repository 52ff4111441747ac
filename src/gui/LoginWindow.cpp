#include "gui/LoginWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHideEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/catalogue/Catalogue.h"
#include "core/odbc/Connection.h"
#include "core/platform/Cancellation.h"
#include "core/platform/Dialogs.h"
#include "core/platform/PasswordStore.h"
#include "core/platform/Paths.h"
#include "core/platform/Settings.h"
#include "core/platform/Shell.h"
#include "core/report/ErrorTrap.h"
#include "gui/Chrome.h"
#include "gui/ConnectionOptionsPanel.h"
#include "gui/DownloadPanel.h"
#include "gui/HandlerNames.h"
#include "gui/KeyringNotice.h"
#include "gui/OffThread.h"
#include "gui/PictureWindow.h"
#include "gui/SplashWindow.h"
#include "gui/TableLists.h"
#include "gui/TransferWindow.h"
#include "gui/UploadPanel.h"
#include "gui/WindowHelpers.h"

namespace gui {

namespace {

// The outside tool the help text recommends for checking a login.
constexpr const char* kToolName = "DBeaver Community";
constexpr const char* kToolAddress = "https://dbeaver.io/download/";

// Why the login fails, in the driver's own messages; nullopt when it
// works. The login waits on a worker (up to the login time-out for a server
// that never answers) while the windows go on.
std::optional<QString> loginFailure(const catalogue::LoginFields& login,
                                    const odbc::ConnectOptions& connect) {
    auto failure = std::make_shared<std::optional<std::string>>();
    runOffThread([login, connect, failure] { *failure = catalogue::connectError(login, connect); });
    if (!*failure) return std::nullopt;
    return QString::fromStdString(**failure);
}

// The user tables of the login's database, read on a worker. A program
// that is ending stops the reading at the next table.
std::vector<catalogue::TableRef> userTables(const catalogue::LoginFields& login,
                                            const odbc::ConnectOptions& connect) {
    auto found = std::make_shared<TableCollector>();
    runOffThread([login, connect, found] {
        catalogue::fillTableList(login, *found, platform::cancellation::yieldToEvents, connect);
    });
    return found->tables;
}

}  // namespace

LoginWindow::LoginWindow(platform::Dialogs& dialogs, platform::Shell& shell,
                         const QString& programFolder, const odbc::ConnectOptions& connect)
    : dialogs_(dialogs),
      shell_(shell),
      programFolder_(programFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                             : programFolder),
      connect_(connect) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    setFixedSize(px(8040), px(3990));
    setFont(windowFont());
    buildControls();
    optionsPanel = new ConnectionOptionsPanel(dialogs_, *this, *loginFrame);
    optionsButton = optionsPanel->optionsButton;
    QObject::connect(optionsPanel, &ConnectionOptionsPanel::changed, this,
                     &LoginWindow::onOptionsChanged);
    if (catalogue::sqliteStandsIn()) addDemoNote();
    applyDesignedWhite(*this);
    paintWhiteThrough(*loginFrame);
    paintWhiteThrough(*optionsPanel);
    connectSettings();
    // Every setting is saved from this window first: a store that cannot be
    // written is told over it.
    tellSettingsFailuresOver(this);
    // The hand over the two buttons that act, the arrow elsewhere ("Help"
    // included); the busy pointer is never replaced.
    setPointerOnHover(
        *this,
        {this, loginFrame, serverEdit, userEdit, passwordEdit, databaseEdit, portEdit, helpButton},
        Default);
    setPointerOnHover(*this, {nextButton, testConnectionButton}, Custom);
}

LoginWindow::~LoginWindow() {
    // Nothing typed is lost: a keyring that does not answer in time leaves
    // the password in the settings file.
    if (passwordSaveTimer_->isActive()) savePasswordNow();
    if (!platform::waitForStoredPasswords(std::chrono::seconds(5)))
        platform::saveSetting(platform::setting::MSPassword, passwordEdit->text());
}

void LoginWindow::buildControls() {
    loginFrame = place(new QGroupBox(QStringLiteral("MS SQL Server Login"), this), "Frame1", 120,
                       120, 7800, 3210);
    serverLabel =
        place(new QLabel(QStringLiteral("Server:"), loginFrame), "Label2", 240, 405, 1095, 255);
    serverEdit = place(new QLineEdit(loginFrame), "Text1", 1320, 360, 4575, 345);
    portLabel =
        place(new QLabel(QStringLiteral("Port:"), loginFrame), "Label9", 6120, 405, 495, 255);
    portEdit = place(new QLineEdit(loginFrame), "Text9", 6600, 360, 975, 345);
    userLabel =
        place(new QLabel(QStringLiteral("Username:"), loginFrame), "Label1", 240, 885, 1095, 255);
    userEdit = place(new QLineEdit(loginFrame), "Text2", 1320, 840, 6255, 345);
    passwordLabel =
        place(new QLabel(QStringLiteral("Password:"), loginFrame), "Label4", 240, 1365, 1095, 255);
    passwordEdit = place(new QLineEdit(loginFrame), "Text3", 1320, 1320, 6255, 345);
    databaseLabel =
        place(new QLabel(QStringLiteral("Database:"), loginFrame), "Label3", 240, 1845, 975, 255);
    databaseEdit = place(new QLineEdit(loginFrame), "Text4", 1320, 1800, 6255, 345);
    localConnectionCheck = place(new QCheckBox(QStringLiteral("Local Connection"), loginFrame),
                                 "Check6", 1305, 2250, 1950, 255);
    testConnectionButton = place(new QPushButton(QStringLiteral("Test Connection"), loginFrame),
                                 "PushButton3", 240, 2610, 3600, 405);
    helpButton = place(new QPushButton(QStringLiteral("Help"), loginFrame), "PushButton5", 3960,
                       2610, 3600, 405);
    nextButton =
        place(new QPushButton(QStringLiteral("Next >"), this), "PushButton2", 120, 3450, 7800, 405);

    for (QPushButton* button : {testConnectionButton, helpButton, nextButton}) {
        button->setFont(buttonFont());
        button->setAutoDefault(false);
    }
    // The password never shows in clear: one "*" per character.
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));

    // Keyboard order: server, port, user, password, database, the box, then
    // the buttons; the frame and labels take no focus.
    QWidget* order[] = {serverEdit,           portEdit,     userEdit,
                        passwordEdit,         databaseEdit, localConnectionCheck,
                        testConnectionButton, helpButton,   nextButton};
    for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
    for (QLineEdit* box : {serverEdit, portEdit, userEdit, passwordEdit, databaseEdit})
        box->installEventFilter(this);

    // Enter in any of the boxes presses "Next >".
    for (QLineEdit* box : {serverEdit, portEdit, userEdit, passwordEdit, databaseEdit})
        connect(box, &QLineEdit::returnPressed, nextButton, &QPushButton::click);
    connect(nextButton, &QPushButton::clicked, this, &LoginWindow::onNextClicked);
    connect(testConnectionButton, &QPushButton::clicked, this,
            &LoginWindow::onTestConnectionClicked);
    connect(helpButton, &QPushButton::clicked, this, &LoginWindow::onHelpClicked);
}

void LoginWindow::addDemoNote() {
    demoNote = addTitleNote(*loginFrame, kDemoNote, "DemoNote");
    demoNote->setToolTip(kDemoNoteTip);
}

void LoginWindow::onOptionsChanged() {
    // The ticket logs in: no user name or password to type.
    const bool kerberos =
        optionsPanel->security().authentication == catalogue::Authentication::Kerberos;
    userEdit->setEnabled(!kerberos);
    passwordEdit->setEnabled(!kerberos);
}

void LoginWindow::connectSettings() {
    auto saveOnChange = [this](QLineEdit* box, const platform::SettingKey& key) {
        connect(box, &QLineEdit::textChanged, this,
                [&key](const QString& text) { platform::saveSetting(key, text); });
    };
    saveOnChange(serverEdit, platform::setting::MSServer);
    saveOnChange(portEdit, platform::setting::MSPort);
    saveOnChange(userEdit, platform::setting::MSUser);
    saveOnChange(databaseEdit, platform::setting::MSDatabase);
    // The password goes to the keyring, under the login the boxes show: a
    // changed server, port or user saves the password shown under the new
    // login (never an empty one over that login's entry).
    passwordSaveTimer_ = new QTimer(this);
    passwordSaveTimer_->setSingleShot(true);
    passwordSaveTimer_->setInterval(kPasswordSaveDelayMs);
    connect(passwordSaveTimer_, &QTimer::timeout, this, [this] { savePasswordNow(); });
    connect(passwordEdit, &QLineEdit::textChanged, this, [this] {
        typedFor_ = passwordOwner();
        savePasswordSoon();
    });
    for (QLineEdit* box : {serverEdit, portEdit, userEdit})
        connect(box, &QLineEdit::textChanged, this, [this] {
            if (!passwordEdit->text().isEmpty()) {
                savePasswordSoon();
            } else if (passwordSaveTimer_->isActive()) {
                // A box emptied a moment ago empties the entry of the login
                // it was emptied for, never the one typed since.
                savePasswordNow(typedFor_);
            }
        });
    connect(localConnectionCheck, &QCheckBox::toggled, this, [](bool ticked) {
        platform::saveSetting(platform::setting::LocalConnection,
                              ticked ? QStringLiteral("1") : QStringLiteral("0"));
    });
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

platform::PasswordOwner LoginWindow::passwordOwner() const {
    return {serverEdit->text(), portEdit->text(), userEdit->text()};
}

void LoginWindow::savePasswordSoon() {
    if (!restoring_) passwordSaveTimer_->start();
}

void LoginWindow::savePasswordNow() { savePasswordNow(passwordOwner()); }

void LoginWindow::savePasswordNow(const platform::PasswordOwner& owner) {
    passwordSaveTimer_->stop();
    const bool empty = passwordEdit->text().isEmpty();
    QPointer<LoginWindow> window(this);
    platform::storePasswordLater(owner, passwordEdit->text(), platform::settingsFilePath(),
                                 [window, empty](platform::PasswordHome home) {
                                     QMetaObject::invokeMethod(
                                         QCoreApplication::instance(),
                                         [window, home, empty] {
                                             if (window) window->passwordSaved(home, empty);
                                         },
                                         Qt::QueuedConnection);
                                 });
}

void LoginWindow::passwordSaved(platform::PasswordHome home, bool empty) {
    // NotSaved: the box about the settings store has said why.
    if (home == platform::PasswordHome::FallbackFile && !empty) showKeyringNoticeOnce();
}

// Once a run: the password went to the settings file, never silently.
void LoginWindow::showKeyringNoticeOnce() {
    if (keyringNoticeShown_) return;
    keyringNoticeShown_ = true;
    // Not over another box, nor under the user's typing.
    showKeyringNoticeWhenCalm(this, std::chrono::milliseconds(kKeyringNoticeRestMs));
}

void LoginWindow::hideEvent(QHideEvent* event) {
    if (passwordSaveTimer_->isActive()) savePasswordNow();
    DesignedWindow::hideEvent(event);
}

void LoginWindow::restoreLogin() {
    restoring_ = true;
    serverEdit->setText(platform::getSetting(platform::setting::MSServer));
    userEdit->setText(platform::getSetting(platform::setting::MSUser));
    // The keyring may take its time (or ask to be unlocked): it is read
    // off this thread; a password an earlier version left in the file moves
    // into the keyring.
    auto saved = std::make_shared<platform::SavedPassword>();
    const platform::PasswordOwner owner{
        serverEdit->text(), platform::getSetting(platform::setting::MSPort), userEdit->text()};
    const QString file = platform::settingsFilePath();
    try {
        runOffThread([saved, owner, file] { *saved = platform::loadPassword(owner, file, true); });
    } catch (const std::exception&) {
        saved->password = platform::getSetting(platform::setting::MSPassword);
    }
    passwordEdit->setText(saved->password);
    databaseEdit->setText(platform::getSetting(platform::setting::MSDatabase));
    portEdit->setText(owner.port);
    localConnectionCheck->setChecked(platform::getSetting(platform::setting::LocalConnection) !=
                                     QLatin1String("0"));
    optionsPanel->restore();
    restoring_ = false;
    passwordSaved(saved->home, saved->password.isEmpty());
}

void LoginWindow::load() {
    // None of these steps may stop the start-up: a skin, picture or cursor
    // that cannot be used is simply left out.
    applySkin(*this, programFolder_);
    centerWindow(*this);
    setWindowTitle(QStringLiteral("Quorvale"));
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

    restoreLogin();

    // Automatic login: only with all four of server, user, password and
    // database filled in (the port takes no part; a Kerberos ticket stands
    // for user and password), and only when the login still works; a failed
    // login shows nothing.
    const bool kerberos =
        optionsPanel->security().authentication == catalogue::Authentication::Kerberos;
    const bool complete =
        !serverEdit->text().isEmpty() && !databaseEdit->text().isEmpty() &&
        (kerberos || (!userEdit->text().isEmpty() && !passwordEdit->text().isEmpty()));
    if (complete) logIn(OnFailure::StaySilent);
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
    platform::cancellation::runUnlessEnding([&] { listTablesAndMoveOn(onFailure); });
}

void LoginWindow::listTablesAndMoveOn(OnFailure onFailure) {
    report::ErrorTrap trap(dialogs_, handler::kNext);
    const catalogue::LoginFields login = loginFields();
    std::optional<QString> failure;
    if (!trap.step(100, [&] { failure = loginFailure(login, connect_); })) return;
    if (failure) {
        if (onFailure == OnFailure::Tell) dialogs_.messageBox(whyNotConnected(login, *failure));
        return;
    }
    optionsPanel->tellProtection(login.security);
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
    login.server = serverEdit->text();
    login.port = portEdit->text();
    login.user = userEdit->text();
    login.password = passwordEdit->text();
    login.database = databaseEdit->text();
    login.localConnection = localConnectionCheck->isChecked();
    login.security = optionsPanel->security();
    return login;
}

QString LoginWindow::couldNotConnect(const QString& driverMessage) {
    if (driverMessage.isEmpty()) return kCouldNotConnect;
    QString lines = driverMessage;
    lines.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return kCouldNotConnect + QStringLiteral("\r\r") + lines;
}

QString LoginWindow::whyNotConnected(const catalogue::LoginFields& login,
                                     const QString& driverMessage) {
    if (!catalogue::namesMissingDatabaseFile(login)) return couldNotConnect(driverMessage);
    const QString missing = kNoDatabaseFile.arg(login.database);
    return couldNotConnect(driverMessage.isEmpty() ? missing : missing + u'\n' + driverMessage);
}

void LoginWindow::onTestConnectionClicked() {
    if (loggingIn_) return;
    const Running running(loggingIn_);
    // Every failure, whatever its cause, ends in the one "Could not connect"
    // message, with the driver's own words beneath it. The busy pointer
    // stays while the answer is shown.
    setMousePointer(Hourglass);
    platform::cancellation::runUnlessEnding([&] {
        const catalogue::LoginFields login = loginFields();
        std::optional<QString> failure;
        try {
            failure = loginFailure(login, connect_);
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!failure) optionsPanel->tellProtection(login.security);
        dialogs_.messageBox(failure ? whyNotConnected(login, *failure) : kConnectionSuccessful);
    });
    setMousePointer(Default);
}

QString LoginWindow::helpText() {
    const QString cr = QStringLiteral("\r");
    return QStringLiteral(
               "If you cannot establish connection to your MS SQL Server database with this "
               "program, please go to: ") +
           cr + cr + QString::fromUtf8(kToolAddress) + cr + cr +
           QStringLiteral("Download and install the ") + QString::fromUtf8(kToolName) +
           QStringLiteral(". Try to connect to ") +
           QStringLiteral(
               "the same database (with the same login information you are using here). "
               "This will determine if ") +
           QStringLiteral("the login you are using is correct.") + cr + cr +
           QStringLiteral(
               "If you are using Microsoft SQL Server Express Edition and connecting "
               "locally, you may need to use") +
           cr + cr + QStringLiteral("localhost\\SQLEXPRESS") + cr + cr +
           QStringLiteral("for example, for Server.");
}

void LoginWindow::onHelpClicked() {
    report::ErrorTrap trap(dialogs_, handler::kHelp);
    QString text;
    trap.step(100, [&] { text = helpText(); });
    trap.step(114, [&] { dialogs_.messageBox(text); });
    int answer = platform::Dialogs::No;
    trap.step(116, [&] { answer = dialogs_.messageBox(kHelpQuestion, platform::Dialogs::YesNo); });
    if (answer != platform::Dialogs::Yes) return;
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
