#include "connection/Form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <memory>

#include "app/Chrome.h"
#include "app/ErrorTrap.h"
#include "app/Form2.h"
#include "app/HandlerNames.h"
#include "app/Main.h"
#include "app/Splash.h"
#include "app/WindowHelpers.h"
#include "connection/MSSQL.h"
#include "platform/Cancellation.h"
#include "platform/Dialogs.h"
#include "platform/odbc/Connection.h"
#include "platform/Settings.h"
#include "platform/Shell.h"

namespace {

// The outside tool the help text recommends for checking a login.
constexpr const char* kToolName = "DBeaver Community";
constexpr const char* kToolAddress = "https://dbeaver.io/download/";

}  // namespace

Form1::Form1(Dialogs& dialogs, Shell& shell, const QString& programFolder)
    : dialogs_(dialogs),
      shell_(shell),
      programFolder_(programFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                             : programFolder) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    setFixedSize(px(8040), px(3990));
    setFont(windowFont());
    buildControls();
    Main::ApplyDesignedWhite(*this);
    connectSettings();
    // The hand over the two buttons that act, the arrow elsewhere ("Help"
    // included); the busy pointer is never replaced.
    Main::SetPointerOnHover(*this, {this, Frame1, Text1, Text2, Text3, Text4, Text9, PushButton5},
                            Default);
    Main::SetPointerOnHover(*this, {PushButton2, PushButton3}, Custom);
}

Form1::~Form1() = default;

void Form1::buildControls() {
    Frame1 = place(new QGroupBox(QStringLiteral("MS SQL Server Login"), this), "Frame1", 120, 120,
                   7800, 3210);
    Label2 = place(new QLabel(QStringLiteral("Server:"), Frame1), "Label2", 240, 405, 1095, 255);
    Text1 = place(new QLineEdit(Frame1), "Text1", 1320, 360, 4575, 345);
    Label9 = place(new QLabel(QStringLiteral("Port:"), Frame1), "Label9", 6120, 405, 495, 255);
    Text9 = place(new QLineEdit(Frame1), "Text9", 6600, 360, 975, 345);
    Label1 = place(new QLabel(QStringLiteral("Username:"), Frame1), "Label1", 240, 885, 1095, 255);
    Text2 = place(new QLineEdit(Frame1), "Text2", 1320, 840, 6255, 345);
    Label4 = place(new QLabel(QStringLiteral("Password:"), Frame1), "Label4", 240, 1365, 1095, 255);
    Text3 = place(new QLineEdit(Frame1), "Text3", 1320, 1320, 6255, 345);
    Label3 = place(new QLabel(QStringLiteral("Database:"), Frame1), "Label3", 240, 1845, 975, 255);
    Text4 = place(new QLineEdit(Frame1), "Text4", 1320, 1800, 6255, 345);
    Check6 = place(new QCheckBox(QStringLiteral("Local Connection"), Frame1), "Check6", 1305, 2250,
                   1950, 255);
    PushButton3 = place(new QPushButton(QStringLiteral("Test Connection"), Frame1), "PushButton3",
                        240, 2610, 3600, 405);
    PushButton5 =
        place(new QPushButton(QStringLiteral("Help"), Frame1), "PushButton5", 3960, 2610, 3600, 405);
    PushButton2 =
        place(new QPushButton(QStringLiteral("Next >"), this), "PushButton2", 120, 3450, 7800, 405);

    for (QPushButton* button : {PushButton3, PushButton5, PushButton2}) {
        button->setFont(buttonFont());
        button->setAutoDefault(false);
    }
    // The password never shows in clear: one "*" per character.
    Text3->setEchoMode(QLineEdit::Password);
    Text3->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));

    // Keyboard order: server, port, user, password, database, the box, then
    // the buttons; the frame and labels take no focus.
    QWidget* order[] = {Text1, Text9, Text2, Text3, Text4, Check6, PushButton3, PushButton5,
                        PushButton2};
    for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
    for (QLineEdit* box : {Text1, Text9, Text2, Text3, Text4}) box->installEventFilter(this);

    connect(PushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(PushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
    connect(PushButton5, &QPushButton::clicked, this, &Form1::PushButton5_Click);
}

void Form1::connectSettings() {
    auto saveOnChange = [this](QLineEdit* box, const SettingKey& key) {
        connect(box, &QLineEdit::textChanged, this,
                [&key](const QString& text) { Settings::SaveSetting(key, text); });
    };
    saveOnChange(Text1, setting::MSServer);
    saveOnChange(Text9, setting::MSPort);
    saveOnChange(Text2, setting::MSUser);
    saveOnChange(Text3, setting::MSPassword);
    saveOnChange(Text4, setting::MSDatabase);
    connect(Check6, &QCheckBox::toggled, this, [](bool ticked) {
        Settings::SaveSetting(setting::LocalConnection,
                              ticked ? QStringLiteral("1") : QStringLiteral("0"));
    });
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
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
    return VbWindow::eventFilter(watched, event);
}

void Form1::Form_Load() {
    // None of these steps may stop the start-up: a skin, picture or cursor
    // that cannot be used is simply left out.
    Main::ApplySkin(*this, programFolder_);
    Main::CenterForm(*this);
    setWindowTitle(QStringLiteral("Quorvale"));
    setWindowIcon(QIcon(QStringLiteral(":/quorvale.png")));
    Main::ShowHomePageAtRandom(shell_);
    splash_ = std::make_unique<Splash>(programFolder_);
    splash_->SplashShow();

    const QString handCursor = programFolder_ + QStringLiteral("/HAND-M.CUR");
    if (Main::FileExists(handCursor)) {
        try {
            loadMouseIcon(handCursor);
        } catch (const std::exception&) {
            // A cursor file that cannot be read leaves the ordinary pointer.
        }
    }

    Text1->setText(Settings::GetSetting(setting::MSServer));
    Text2->setText(Settings::GetSetting(setting::MSUser));
    Text3->setText(Settings::GetSetting(setting::MSPassword));
    Text4->setText(Settings::GetSetting(setting::MSDatabase));
    Text9->setText(Settings::GetSetting(setting::MSPort));
    Check6->setChecked(Settings::GetSetting(setting::LocalConnection) != QLatin1String("0"));

    // Automatic login: only with all four of server, user, password and
    // database filled in (the port takes no part), and only when the login
    // still works; a failure shows nothing.
    const bool complete = !Text1->text().isEmpty() && !Text2->text().isEmpty() &&
                          !Text3->text().isEmpty() && !Text4->text().isEmpty();
    if (complete && MSSQL::CanConnect(loginFields())) PushButton2_Click();
}

void Form1::Start() {
    Form_Load();
    if (!transferWindowShown()) show();
}

Form2& Form1::form2() {
    if (!form2_) {
        form2_ = std::make_unique<Form2>(*this, dialogs_);
        connect(form2_.get(), &Form2::unloaded, this, &Form1::unloaded);
    }
    return *form2_;
}

bool Form1::transferWindowShown() const { return form2_ && form2_->isVisible(); }

void Form1::PushButton2_Click() {
    // The tables are listed with the window alive: a second press meanwhile
    // would list them twice over.
    if (nextRunning_) return;
    const Running running(nextRunning_);
    Cancellation::runUnlessEnding([&] { nextStep(); });
}

void Form1::nextStep() {
    ErrorTrap trap(dialogs_, HandlerName::Form1_NextClick);
    bool connected = false;
    trap.step(100, [&] { connected = MSSQL::CanConnect(loginFields()); });
    if (!connected) return;
    const auto yield = [] { Cancellation::yieldToEvents(); };
    trap.step(102, [&] {
        TableListWidgetSink sink(form2().List1);
        MSSQL::FillTableList(loginFields(), sink, yield);
    });
    trap.step(104, [&] {
        TableListWidgetSink sink(form2().List4);
        MSSQL::FillTableList(loginFields(), sink, yield);
    });
    trap.step(106, [&] { form2().show(); });
    trap.step(108, [&] { hide(); });
}

LoginFields Form1::loginFields() const {
    LoginFields login;
    login.server = Text1->text();
    login.port = Text9->text();
    login.user = Text2->text();
    login.password = Text3->text();
    login.database = Text4->text();
    login.localConnection = Check6->isChecked();
    return login;
}

void Form1::PushButton3_Click() {
    // Every failure, whatever its cause, ends in the one "Could not connect"
    // message. (Only creating the connection object ran under an error
    // report, and here that cannot fail.)
    try {
        setMousePointer(Hourglass);
        const LoginFields login = loginFields();
        odbc::Connection connection(ConnectionStringFor(login));
        dialogs_.messageBox(kConnectionSuccessful);
        setMousePointer(Default);
    } catch (const std::exception&) {
        dialogs_.messageBox(kCouldNotConnect);
        setMousePointer(Default);
    }
}

QString Form1::helpText() {
    const QString cr = QStringLiteral("\r");
    return QStringLiteral(
               "If you cannot establish connection to your MS SQL Server database with this "
               "program, please go to: ") +
           cr + cr + QString::fromUtf8(kToolAddress) + cr + cr + QStringLiteral("Download and install the ") +
           QString::fromUtf8(kToolName) + QStringLiteral(". Try to connect to ") +
           QStringLiteral("the same database (with the same login information you are using here). "
                          "This will determine if ") +
           QStringLiteral("the login you are using is correct.") + cr + cr +
           QStringLiteral("If you are using Microsoft SQL Server Express Edition and connecting "
                          "locally, you may need to use") +
           cr + cr + QStringLiteral("localhost\\SQLEXPRESS") + cr + cr +
           QStringLiteral("for example, for Server.");
}

void Form1::PushButton5_Click() {
    ErrorTrap trap(dialogs_, HandlerName::Form1_HelpClick);
    QString text;
    trap.step(100, [&] { text = helpText(); });
    trap.step(114, [&] { dialogs_.messageBox(text); });
    int answer = Dialogs::No;
    trap.step(116, [&] { answer = dialogs_.messageBox(kHelpQuestion, Dialogs::YesNo); });
    if (answer != Dialogs::Yes) return;
    trap.step(118, [&] {
        const QString picture = programFolder_ + QStringLiteral("/local-connection-example.jpg");
        if (!shell_.open(picture))
            throw std::runtime_error("The picture could not be opened: " + picture.toStdString());
    });
}
