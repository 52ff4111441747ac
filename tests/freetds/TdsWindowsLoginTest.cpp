// Windows logins through the real FreeTDS driver and odbc::Connection,
// against the loopback TDS server: Kerberos with tickets from a realm made
// for the test (a KDC on loopback), and NTLMv2 checked by the server against
// the account's password; the same through quorvale-cli and the login
// window.
#include <QComboBox>
#include <QDir>
#include <optional>
#include <string>

#include "core/odbc/ConnectionString.h"
#include "core/odbc/OdbcError.h"
#include "core/odbc/Statement.h"
#include "fixtures/FillLogin.h"
#include "fixtures/KerberosRealm.h"
#include "freetds/CliRun.h"
#include "freetds/TdsTest.h"
#include "gui/ConnectionOptionsPanel.h"
#include "gui/LoginWindow.h"

namespace {

constexpr long kUntrustedLogin = 18452;
const char* const kUntrustedText =
    "Login failed. The login is from an untrusted domain and cannot be used with Windows "
    "authentication.";

// A connection string to the server with the given Windows login keys.
std::string connectionString(const TdsServer& server, const std::string& loginKeys) {
    return "Driver={SQL Server};" +
           odbc::attribute("Server", "127.0.0.1," + std::to_string(server.port())) +
           odbc::attribute("Database", TdsServer::kDatabase.toStdString()) + loginKeys;
}

// nullopt when the login succeeded; else the driver's error.
std::optional<odbc::OdbcError> loginFailure(const std::string& connectionString) {
    try {
        odbc::Connection connection(connectionString);
        return std::nullopt;
    } catch (const odbc::OdbcError& error) {
        return error;
    }
}

// The Windows login of the server's last login record: "package user".
std::string lastWindowsLogin(const TdsServer& server) {
    const auto logins = server.records(QStringLiteral("login"));
    if (logins.empty()) return "no login";
    const QJsonObject& login = logins.back();
    return (login.value(QStringLiteral("windows")).toString() + QLatin1Char(' ') +
            login.value(QStringLiteral("user")).toString())
        .toStdString();
}

// What the user reads when a Kerberos login finds no ticket.
const QString kNoTicket = QStringLiteral("No Kerberos ticket was found");

// quorvale-cli on the test server: each run logs in with `login` (--auth
// and --user) and `password` (null: none is given).
class TdsCliLoginTest : public TdsTest {
protected:
    using TdsTest::TdsTest;

    CliRun cli(QStringList arguments, const QStringList& login, const QString& password) {
        arguments << QStringLiteral("--server") << QStringLiteral("127.0.0.1")
                  << QStringLiteral("--port") << QString::number(server.port())
                  << QStringLiteral("--database") << TdsServer::kDatabase << login;
        return runCli(arguments, {{QStringLiteral("QUORVALE_PASSWORD"), password}});
    }

    // Logged in as `account`, stores a file in a table of its own and
    // exports it back; the server's log names the login `windowsLogin`.
    void storesAndReadsBack(const QString& account, const QStringList& login,
                            const QString& password, const std::string& windowsLogin) {
        const QString table = QStringLiteral("Docs%1").arg(++tables_);
        {
            auto owner = connect();
            odbc::Statement statement(*owner);
            statement.execute(
                QStringLiteral("CREATE TABLE %1 (id int IDENTITY(1,1) PRIMARY KEY, data "
                               "varbinary(max) NULL); GRANT SELECT, INSERT ON dbo.%1 TO [%2]")
                    .arg(table, account)
                    .toStdString());
            statement.finishResults();
        }
        const QByteArray bytes = pattern(70000, tables_);
        const QString file = writeFile(table + QStringLiteral(".bin"), bytes);
        const CliRun stored =
            cli({QStringLiteral("import"), table, QStringLiteral("data"), file}, login, password);
        ASSERT_EQ(stored.exitCode, 0) << stored.err.toStdString();
        EXPECT_EQ(lastWindowsLogin(server), windowsLogin);
        QDir().mkpath(path(table));
        const CliRun read =
            cli({QStringLiteral("export"), table, QStringLiteral("data"),
                 QStringLiteral("--folder"), path(table), QStringLiteral("--name"),
                 QStringLiteral("f"), QStringLiteral("--ext"), QStringLiteral("bin")},
                login, password);
        ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
        EXPECT_TRUE(sameBytes(readFile(path(table + QStringLiteral("/f1.bin"))), bytes));
    }

private:
    int tables_ = 0;
};

// The realm comes before the server, which is told the keytab it reads.
struct WithRealm {
    KerberosRealm realm;
};

class TdsKerberosLoginTest : public WithRealm, public TdsCliLoginTest {
protected:
    TdsKerberosLoginTest()
        : TdsCliLoginTest(TdsServer::Mode::Normal, QString(),
                          {QStringLiteral("--kerberos-keytab"), realm.serviceKeytab()}) {}

    void SetUp() override {
        if (!KerberosRealm::missingPrograms().isEmpty())
            GTEST_SKIP() << "MIT Kerberos is not installed ("
                         << KerberosRealm::missingPrograms().join(", ").toStdString()
                         << "): scripts/install-deps.sh installs krb5-kdc, krb5-admin-server "
                            "and krb5-user";
        if (server.startError().contains(QStringLiteral("python3-gssapi")))
            GTEST_SKIP() << server.startError().toStdString();
        TdsCliLoginTest::SetUp();
        ASSERT_TRUE(realm.startError().isEmpty()) << realm.startError().toStdString();
        // The name FreeTDS asks a ticket for: MSSQLSvc/<host as given>:<port>.
        ASSERT_EQ(realm.addService(service()), QString());
    }

    QString service() const { return QStringLiteral("MSSQLSvc/127.0.0.1:%1").arg(server.port()); }
};

TEST_F(TdsKerberosLoginTest, TheUsersTicketLogsInAsItsPrincipal) {
    ASSERT_EQ(realm.logIn(), QString());
    const std::string spn = (service() + QLatin1Char('@') + KerberosRealm::kRealm).toStdString();
    // Each way FreeTDS 1.3 is told to use the current ticket.
    for (const std::string& keys :
         {std::string("Trusted_Connection=Yes;"),
          "Trusted_Connection=Yes;" + odbc::attribute("ServerSPN", spn),
          "Trusted_Connection=Yes;REALM=" + KerberosRealm::kRealm.toStdString() + ";",
          std::string("UID=;PWD=;")}) {
        SCOPED_TRACE(keys);
        const auto failure = loginFailure(connectionString(server, keys));
        EXPECT_FALSE(failure) << failure->what();
        EXPECT_EQ(lastWindowsLogin(server), "kerberos " + realm.userPrincipal().toStdString());
    }
}

// A private freetds.conf (FREETDSCONF) whose section the connection string
// names: its service name is the one asked for, a wrong one fails.
TEST_F(TdsKerberosLoginTest, AFreeTdsConfSectionCarriesTheServiceName) {
    ASSERT_EQ(realm.logIn(), QString());
    const struct {
        QString spn;
        bool logsIn;
    } cases[] = {{service(), true}, {QStringLiteral("MSSQLSvc/elsewhere.test:1433"), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spn.toStdString());
        const QString conf = writeFile(
            QStringLiteral("freetds.conf"),
            QStringLiteral("[quorvale]\n\thost = 127.0.0.1\n\tport = %1\n\ttds version = 7.4\n"
                           "\trealm = %2\n\tspn = %3@%2\n")
                .arg(QString::number(server.port()), KerberosRealm::kRealm, c.spn)
                .toUtf8());
        qputenv("FREETDSCONF", QFile::encodeName(conf));
        // Port= again: the program's own defaults would name 1433.
        const auto failure = loginFailure("Driver={SQL Server};Servername=quorvale;" +
                                          odbc::attribute("Port", std::to_string(server.port())) +
                                          "Database=Sales;Trusted_Connection=Yes;");
        qunsetenv("FREETDSCONF");
        EXPECT_EQ(!failure, c.logsIn) << (failure ? failure->what() : "logged in");
    }
    EXPECT_EQ(server.records(QStringLiteral("login")).size(), 1u);
}

// quorvale-cli --auth kerberos: the ticket logs in, no password is asked.
TEST_F(TdsKerberosLoginTest, TheCliStoresAndReadsBackWithTheTicket) {
    ASSERT_EQ(realm.logIn(), QString());
    storesAndReadsBack(realm.userPrincipal(),
                       {QStringLiteral("--auth"), QStringLiteral("kerberos")}, QString(),
                       "kerberos " + realm.userPrincipal().toStdString());
}

TEST_F(TdsKerberosLoginTest, WithoutATicketNothingIsSentAndTheUserIsToldToRunKinit) {
    // FreeTDS says no more than "Adaptive Server connection failed": the
    // program tells the user that there is no ticket, wherever it is met.
    for (const std::string& keys : {std::string("Trusted_Connection=Yes;"), std::string("UID=;")}) {
        const auto failure = loginFailure(connectionString(server, keys));
        ASSERT_TRUE(failure);
        EXPECT_FALSE(failure->hasNativeCode(kUntrustedLogin));
        EXPECT_TRUE(QString::fromUtf8(failure->what()).startsWith(kNoTicket)) << failure->what();
    }
    const CliRun run = cli({QStringLiteral("tables")},
                           {QStringLiteral("--auth"), QStringLiteral("kerberos")}, QString());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains(kNoTicket) && run.err.contains(QStringLiteral("kinit")))
        << run.err.toStdString();

    gui::LoginWindow form(dialogs, shell);
    FillLogin(form, server.login());
    OptionsControls(form).authenticationBox->setCurrentIndex(
        static_cast<int>(catalogue::Authentication::Kerberos));
    form.onTestConnectionClicked();
    EXPECT_TRUE(dialogs.messages().back().startsWith(
        QStringLiteral("Could not connect. Please check with your administrator.\r\r") + kNoTicket))
        << dialogs.messages().back().toStdString();
    EXPECT_EQ(lastWindowsLogin(server), "no login");
    EXPECT_TRUE(server.records(QStringLiteral("login_refused")).empty());
}

TEST_F(TdsKerberosLoginTest, ATicketTheServerCannotReadIsRefused) {
    ASSERT_EQ(realm.rekeyService(service()), QString());
    ASSERT_EQ(realm.logIn(), QString());
    const auto failure = loginFailure(connectionString(server, "Trusted_Connection=Yes;"));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->hasNativeCode(kUntrustedLogin)) << failure->what();
    EXPECT_NE(std::string(failure->what()).find(kUntrustedText), std::string::npos)
        << failure->what();
    EXPECT_EQ(lastWindowsLogin(server), "no login");
    EXPECT_EQ(server.records(QStringLiteral("login_refused")).size(), 1u);
}

const QString kAccount = QStringLiteral("QUORVALE\\alice");
// With the characters a connection string must protect, and some beyond
// ASCII (the driver hashes the password's UTF-16).
const QString kAccountPassword = QStringLiteral("Wind;ws{=pé€");
// A SQL Server login whose password is beyond ASCII too.
const QString kSqlLogin = QStringLiteral("kasia");
const QString kSqlPassword = QStringLiteral("pé€");

class TdsNtlmLoginTest : public TdsCliLoginTest {
protected:
    TdsNtlmLoginTest()
        : TdsCliLoginTest(
              TdsServer::Mode::Normal, QString(),
              {QStringLiteral("--ntlm"), kAccount + QLatin1Char(':') + kAccountPassword,
               QStringLiteral("--login"), kSqlLogin + QLatin1Char(':') + kSqlPassword}) {}
};

TEST_F(TdsNtlmLoginTest, OnlyTheAccountsPasswordLogsIn) {
    const struct {
        const char* user;
        QString password;
        bool logsIn;
    } cases[] = {
        {"QUORVALE\\alice", kAccountPassword, true},
        {"QUORVALE\\ALICE", kAccountPassword, true},  // user names are not case-sensitive
        {"QUORVALE\\alice", QStringLiteral("wind;ws{=pé€"), false},
        {"QUORVALE\\alice", QStringLiteral("Wind;ws{=pe€"), false},
        {"QUORVALE\\alice", QString(), false},
        {"QUORVALE\\bob", kAccountPassword, false},
        {"OTHER\\alice", kAccountPassword, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " / " + c.password.toStdString());
        const size_t refusedBefore = server.records(QStringLiteral("login_refused")).size();
        const auto failure = loginFailure(connectionString(
            server,
            odbc::attribute("UID", c.user) + odbc::attribute("PWD", c.password.toStdString())));
        if (c.logsIn) {
            EXPECT_FALSE(failure) << failure->what();
            EXPECT_EQ(lastWindowsLogin(server), "ntlm " + kAccount.toStdString());
            continue;
        }
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->hasNativeCode(kUntrustedLogin)) << failure->what();
        EXPECT_NE(std::string(failure->what()).find(kUntrustedText), std::string::npos)
            << failure->what();
        EXPECT_EQ(server.records(QStringLiteral("login_refused")).size(), refusedBefore + 1);
    }
}

// quorvale-cli with a password beyond ASCII, for a SQL Server login and
// for --auth ntlm; a wrong Windows password is refused in the server's words.
TEST_F(TdsNtlmLoginTest, TheCliStoresAndReadsBackWithPasswordsBeyondAscii) {
    storesAndReadsBack(kSqlLogin, {QStringLiteral("--user"), kSqlLogin}, kSqlPassword,
                       " " + kSqlLogin.toStdString());
    const QStringList ntlm = {QStringLiteral("--auth"), QStringLiteral("ntlm"),
                              QStringLiteral("--user"), kAccount};
    storesAndReadsBack(kAccount, ntlm, kAccountPassword, "ntlm " + kAccount.toStdString());

    const CliRun refused = cli({QStringLiteral("tables")}, ntlm, QStringLiteral("Wind;ws{=pe€"));
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.err.contains(QStringLiteral(
                    "The server refused the Windows login: check the domain, the user name "
                    "(DOMAIN\\user) and the password.\n")) &&
                refused.err.contains(QString::fromUtf8(kUntrustedText)))
        << refused.err.toStdString();
}

}  // namespace
