// Windows logins through the real FreeTDS driver and odbc::Connection,
// against the loopback TDS server: Kerberos with tickets from a realm made
// for the test (a KDC on loopback), and NTLMv2 checked by the server against
// the account's password.
#include <optional>
#include <string>

#include "core/odbc/ConnectionString.h"
#include "core/odbc/OdbcError.h"
#include "fixtures/KerberosRealm.h"
#include "freetds/TdsTest.h"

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

// The realm comes before the server, which is told the keytab it reads.
struct WithRealm {
    KerberosRealm realm;
};

class TdsKerberosLoginTest : public WithRealm, public TdsTest {
protected:
    TdsKerberosLoginTest()
        : TdsTest(TdsServer::Mode::Normal, QString(),
                  {QStringLiteral("--kerberos-keytab"), realm.serviceKeytab()}) {}

    void SetUp() override {
        if (!KerberosRealm::missingPrograms().isEmpty())
            GTEST_SKIP() << "MIT Kerberos is not installed ("
                         << KerberosRealm::missingPrograms().join(", ").toStdString()
                         << "): scripts/install-deps.sh installs krb5-kdc, krb5-admin-server "
                            "and krb5-user";
        if (server.startError().contains(QStringLiteral("python3-gssapi")))
            GTEST_SKIP() << server.startError().toStdString();
        TdsTest::SetUp();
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

TEST_F(TdsKerberosLoginTest, WithoutATicketNothingIsSentAndTheLoginFails) {
    const auto failure = loginFailure(connectionString(server, "Trusted_Connection=Yes;"));
    // FreeTDS says no more than "Adaptive Server connection failed": the
    // program has to tell the user that there is no ticket.
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->hasNativeCode(kUntrustedLogin));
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
// With the characters a connection string must protect.
const QString kAccountPassword = QStringLiteral("Wind;ws{=1");

class TdsNtlmLoginTest : public TdsTest {
protected:
    TdsNtlmLoginTest()
        : TdsTest(TdsServer::Mode::Normal, QString(),
                  {QStringLiteral("--ntlm"), kAccount + QLatin1Char(':') + kAccountPassword}) {}
};

TEST_F(TdsNtlmLoginTest, OnlyTheAccountsPasswordLogsIn) {
    const struct {
        const char* user;
        QString password;
        bool logsIn;
    } cases[] = {
        {"QUORVALE\\alice", kAccountPassword, true},
        {"QUORVALE\\ALICE", kAccountPassword, true},  // user names are not case-sensitive
        {"QUORVALE\\alice", QStringLiteral("wind;ws{=1"), false},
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

}  // namespace
