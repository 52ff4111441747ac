// "Test Connection" of the login window through the real FreeTDS driver,
// against the loopback TDS server: what the user reads for a right and a
// wrong password, a server that never answers, and the local form that
// names no port.
#include <signal.h>
#include <sqlext.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/odbc/ConnectionString.h"
#include "core/odbc/DriverResolver.h"
#include "fixtures/FillLogin.h"
#include "freetds/TdsTest.h"
#include "gui/LoginWindow.h"

namespace {

const QString kSuccessful = QStringLiteral("Connection successful.");
// What the user reads when the login fails: the sentence, a blank line and
// the driver's own messages, one a line.
QString couldNotConnect(std::initializer_list<const char*> driverMessages) {
    QStringList lines;
    for (const char* message : driverMessages) lines << QString::fromUtf8(message);
    return QStringLiteral("Could not connect. Please check with your administrator.\r\r") +
           lines.join(QLatin1Char('\r'));
}

class TdsLoginTest : public TdsTest {
protected:
    explicit TdsLoginTest(TdsServer::Mode mode = TdsServer::Mode::Normal) : TdsTest(mode) {}

    // Fills the login window and presses "Test Connection"; returns the
    // messages shown.
    QStringList testConnection(const catalogue::LoginFields& login,
                               const odbc::ConnectOptions& connect = {}) {
        gui::LoginWindow form(dialogs, shell, QString(), connect);
        const LoginControls ui(form);
        FillLogin(form, login);
        QTest::mouseClick(ui.testConnectionButton, Qt::LeftButton);
        return dialogs.messages();
    }
};

TEST_F(TdsLoginTest, TheRightPasswordLogsInToTheNamedDatabaseWithTds74) {
    EXPECT_EQ(testConnection(server.login()), QStringList{kSuccessful});
    const auto logins = server.records(QStringLiteral("login"));
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].value(QStringLiteral("user")).toString(), TdsServer::kUser);
    EXPECT_EQ(logins[0].value(QStringLiteral("database")).toString(), TdsServer::kDatabase);
    EXPECT_EQ(logins[0].value(QStringLiteral("tds_version")).toString(),
              QStringLiteral("74000004"));
}

TEST_F(TdsLoginTest, AnInstanceNameWithAPortReachesThatPort) {
    catalogue::LoginFields login = server.login();
    login.server = login.server + QStringLiteral("\\SQLEXPRESS");  // "Local Connection" unticked
    ASSERT_FALSE(login.localConnection);
    EXPECT_EQ(testConnection(login), QStringList{kSuccessful});
}

TEST_F(TdsLoginTest, AWrongPasswordIsRefusedByTheServerAndTheUserReadsItsWords) {
    catalogue::LoginFields login = server.login();
    login.password = QStringLiteral("S3cr;t{=y");
    EXPECT_EQ(
        testConnection(login),
        QStringList{couldNotConnect({"[FreeTDS][SQL Server]Login failed for user 'quorvale'.",
                                     "[FreeTDS][SQL Server]Unable to connect to data source"})});
    // It was the server that said no: the login arrived.
    EXPECT_EQ(server.records(QStringLiteral("login")).size(), 1u);
}

TEST_F(TdsLoginTest, TheDriverIsFreeTdsAndTheServerIsSqlServer) {
    const auto connection = connect();
    char driver[256] = {0};
    SQLSMALLINT length = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLGetInfo(connection->handle(), SQL_DRIVER_NAME, driver, sizeof(driver), &length)));
    EXPECT_STREQ(driver, "libtdsodbc.so");
    EXPECT_TRUE(connection->isSqlServer()) << connection->dbmsName();
    // Registered under its name, or found by its path when nothing is.
    const auto named =
        odbc::ConnectionString::parse(connection->resolvedConnectionString()).value("Driver");
    const bool registered = !odbc::currentDriverFacts().registeredSqlServerDriver.empty();
    EXPECT_EQ(named, registered ? std::string(odbc::kSqlServerDriverName)
                                : std::string(TEST_FREETDS_DRIVER));
}

TEST_F(TdsLoginTest, TheLocalFormWithoutAPortReachesTheDefaultPort) {
    catalogue::LoginFields login = server.login();
    login.localConnection = true;
    login.port = QStringLiteral("1");  // ignored by the local form
    const QStringList messages = testConnection(login, {.defaultPort = server.port()});
    EXPECT_EQ(messages, QStringList{kSuccessful});
    EXPECT_EQ(server.records(QStringLiteral("login")).size(), 1u);
}

// FreeTDS 1.3.17 reads a braced value up to the first "}" that a ";" follows
// and keeps every character before it as it stands: "}}" stays "}}". The
// connection string as built doubles each "}" (the ODBC rule), so through
// FreeTDS a password with a "}" cannot log in, and one holding "};" ends
// early and adds keywords of its own. Both pass once the values handed to
// FreeTDS are written in its own form (see the report on the resolver);
// until then they are disabled.
TEST_F(TdsLoginTest, APasswordWithAClosingBraceLogsIn) {
    TdsServer braced(TdsServer::Mode::Normal, QStringLiteral("pa}ss;word"));
    ASSERT_TRUE(braced.startError().isEmpty()) << braced.startError().toStdString();
    EXPECT_EQ(testConnection(braced.login()), QStringList{kSuccessful});
}

TEST_F(TdsLoginTest, APasswordCannotSendTheLoginToAnotherPort) {
    TdsServer other;
    ASSERT_TRUE(other.startError().isEmpty()) << other.startError().toStdString();
    catalogue::LoginFields login = server.login();
    login.password =
        QStringLiteral("x};Port=") + QString::number(other.port()) + QStringLiteral(";y=");
    EXPECT_EQ(testConnection(login),
              QStringList{couldNotConnect(
                  {"The value of Pwd holds \"};\", which the FreeTDS driver cannot take."})});
    EXPECT_TRUE(other.records(QStringLiteral("connection")).empty());
}

class TdsSilentServerTest : public TdsLoginTest {
protected:
    TdsSilentServerTest() : TdsLoginTest(TdsServer::Mode::Silent) {}
};

// Ends a process once the time is up. A driver that would wait for ever on
// a silent server then sees its connection closed, and the test fails on
// the time it took instead of hanging until ctest gives up on it.
class Deadline {
public:
    Deadline(qint64 pid, std::chrono::seconds limit)
        : thread_([this, pid, limit] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, limit, [this] { return finished_; }))
                  ::kill(static_cast<pid_t>(pid), SIGKILL);
          }) {}
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool finished_ = false;
    std::thread thread_;
};

// Both logins wait on a worker: the window's events go on meanwhile.
TEST_F(TdsSilentServerTest, IsGivenUpOnWithinTheLoginTimeOutWhileTheWindowGoesOn) {
    const Deadline deadline(server.processId(), std::chrono::seconds(30));
    gui::LoginWindow form(dialogs, shell, QString(), {.loginTimeout = 2});
    const LoginControls ui(form);
    FillLogin(form, server.login());
    form.show();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);

    const double seconds =
        secondsFor([&] { QTest::mouseClick(ui.testConnectionButton, Qt::LeftButton); });
    EXPECT_GE(seconds, 1.5);
    EXPECT_LT(seconds, 8.0);
    EXPECT_GE(ticks, 10) << "the window stood still while the login waited";
    EXPECT_EQ(server.records(QStringLiteral("connection")).size(), 1u);

    ticks = 0;
    QTest::mouseClick(ui.nextButton, Qt::LeftButton);
    EXPECT_GE(ticks, 10);
    EXPECT_TRUE(form.isVisible());
    const QString timeout =
        couldNotConnect({"[FreeTDS][SQL Server]Timeout expired",
                         "[FreeTDS][SQL Server]Unable to connect to data source"});
    EXPECT_EQ(dialogs.messages(), QStringList({timeout, timeout}));
}

class TdsClosingServerTest : public TdsLoginTest {
protected:
    TdsClosingServerTest() : TdsLoginTest(TdsServer::Mode::CloseAtOnce) {}
};

TEST_F(TdsClosingServerTest, AConnectionClosedAtOnceIsReportedAtOnce) {
    QStringList messages;
    const double seconds = secondsFor([&] { messages = testConnection(server.login()); });
    EXPECT_EQ(
        messages,
        QStringList{couldNotConnect({"[FreeTDS][SQL Server]Unable to connect to data source",
                                     "[FreeTDS][SQL Server]Adaptive Server connection failed"})});
    EXPECT_LT(seconds, 5.0);
    EXPECT_GE(server.records(QStringLiteral("connection")).size(), 1u);
}

}  // namespace
