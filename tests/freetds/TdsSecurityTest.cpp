// Encryption and certificate checks through FreeTDS against the test server
// presenting certificates of a throw-away authority.
#include <signal.h>

#include <QFile>
#include <QFileInfo>

#include "core/catalogue/Catalogue.h"
#include "core/odbc/DriverResolver.h"
#include "core/odbc/FreeTdsPrivateConf.h"
#include "fixtures/LoopbackListener.h"
#include "freetds/CliRun.h"
#include "freetds/TdsTest.h"
#include "freetds/TestCertificates.h"

namespace {

using catalogue::ConnectionSecurity;
using catalogue::Encryption;

// One row of the table-driven test: the server's extra arguments, the client's security choice,
// and either a text the refusal must contain or, when that is nullptr, the encryption the server
// must log for the session.
struct SecurityCase {
    const char* name;
    QStringList serverArguments;
    ConnectionSecurity security;
    const char* reason;             // in the error; nullptr: the login works
    const char* sessionEncryption;  // what the server agreed, when it works
};

// Builds a choice with its middle flag set to true, as every case named "checked" uses; an empty
// authority stands for the system's list, as the "system list" case relies on.
ConnectionSecurity checkedAgainst(Encryption encryption, const QString& authority) {
    return {encryption, true, authority};
}

class TdsSecurityTest : public TempFolderTest {};

TEST_F(TdsSecurityTest, EachChoiceConnectsOrIsRefusedWithItsReason) {
    const QString ca = testCertificate(QStringLiteral("ca.pem"));
    ASSERT_FALSE(ca.isEmpty()) << "the test certificates could not be made";
    const QString otherCa = testCertificate(QStringLiteral("other-ca.pem"));
    const QStringList required = {QStringLiteral("--encryption"), QStringLiteral("required")};
    // Mandatory sessions log "all" and optional or default ones log "login"; every refused case
    // expects no session value, since nothing is agreed.
    const SecurityCase cases[] = {
        {"mandatory, checked", presenting("good"), checkedAgainst(Encryption::Mandatory, ca),
         nullptr, "all"},
        {"optional, checked", presenting("good"), checkedAgainst(Encryption::Optional, ca), nullptr,
         "login"},
        {"optional, unchecked", presenting("expired"), {}, nullptr, "login"},
        {"mandatory, unchecked", presenting("wrong-name"), {Encryption::Mandatory}, nullptr, "all"},
        {"unknown authority", presenting("good"), checkedAgainst(Encryption::Mandatory, otherCa),
         "not issued by an authority in the certificate authority file", nullptr},
        {"system list", presenting("good"), checkedAgainst(Encryption::Mandatory, QString()),
         "not issued by an authority in the system's list", nullptr},
        {"wrong name", presenting("wrong-name"), checkedAgainst(Encryption::Mandatory, ca),
         "is for \"db.example.com\", not for \"127.0.0.1\": the name does not match", nullptr},
        {"expired", presenting("expired"), checkedAgainst(Encryption::Optional, ca),
         "expired on 2020-02-01", nullptr},
        {"many names", presenting("many-names"), checkedAgainst(Encryption::Mandatory, ca),
         "\"n10.example.com\" and 1,190 more names, not for \"127.0.0.1\"", nullptr},
        {"missing authority file", presenting("good"),
         checkedAgainst(Encryption::Mandatory, ca + QStringLiteral(".gone")),
         "cannot be read: No such file or directory", nullptr},
        {"off against required",
         required,
         {Encryption::Off},
         "The server demands encryption, and Encryption is set to Off.",
         nullptr},
        {"mandatory against none",
         {QStringLiteral("--encryption"), QStringLiteral("refused")},
         {Encryption::Mandatory},
         "The server does not offer encryption",
         nullptr},
    };
    // Each case starts its own server, so the login records read below hold only that case's
    // attempt.
    for (const SecurityCase& each : cases) {
        SCOPED_TRACE(each.name);
        TdsServer server(TdsServer::Mode::Normal, TdsServer::kPassword, QString(),
                         each.serverArguments);
        ASSERT_TRUE(server.startError().isEmpty()) << server.startError().toStdString();
        catalogue::LoginFields login = server.login();
        login.security = each.security;
        // The ten-second login timeout bounds a refused case instead of leaving it to the driver's
        // default wait.
        const auto error = catalogue::connectError(login, {.loginTimeout = 10});
        const auto logins = server.records(QStringLiteral("login"));
        if (each.reason == nullptr) {
            EXPECT_FALSE(error.has_value()) << *error;
            ASSERT_EQ(logins.size(), 1u);
            // The session value comes from the server's own log, so this checks what was
            // negotiated, not what the client asked for.
            EXPECT_EQ(logins[0][QStringLiteral("encryption")].toString(),
                      QLatin1String(each.sessionEncryption));
        } else {
            ASSERT_TRUE(error.has_value());
            EXPECT_NE(error->find(each.reason), std::string::npos) << *error;
            // A refusal must come at the encryption or certificate stage: once the server logs a
            // login event, the credentials have already been sent.
            EXPECT_TRUE(logins.empty()) << "the password reached the server";
        }
        // Gone once the login is over, whatever its outcome.
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(odbc::privateConfPath())));
    }
}

TEST_F(TdsSecurityTest, ALoginWithoutOptionsSendsWhatItAlwaysSent) {
    TdsServer server;
    ASSERT_TRUE(server.startError().isEmpty()) << server.startError().toStdString();
    // Built from a login whose security is left at its default, so no encryption or certificate
    // options are added.
    const std::string text = catalogue::connectionStringFor(server.login());
    odbc::Connection connection(text);
    // The string as the layer made it before there were options, and the
    // login the server saw: the encryption FreeTDS offers by default.
    EXPECT_EQ(connection.resolvedConnectionString(),
              odbc::resolveConnectionString(text, odbc::currentDriverFacts()));
    const auto prelogins = server.records(QStringLiteral("prelogin"));
    ASSERT_EQ(prelogins.size(), 1u);
    // FreeTDS's default prelogin offers no encryption, and the server records that as "off".
    EXPECT_EQ(prelogins[0][QStringLiteral("client_encryption")].toString(), QStringLiteral("off"));
}

TEST_F(TdsSecurityTest, LoginsShareOnePrivateFileEachWithASectionOfItsOwn) {
    TdsServer server(TdsServer::Mode::Normal, TdsServer::kPassword, QString(), presenting("good"));
    ASSERT_TRUE(server.startError().isEmpty()) << server.startError().toStdString();
    catalogue::LoginFields login = server.login();
    login.security = checkedAgainst(Encryption::Mandatory, testCertificate("ca.pem"));
    const QString file = QString::fromStdString(odbc::privateConfPath());
    {
        // Another login's section, live meanwhile (as on another thread).
        odbc::FreeTdsSection other;
        other.name = "quorvale-other";
        other.host = "db.example.com";
        other.port = "1433";
        other.caFile = "system";
        const odbc::FreeTdsConfSection held(other);
        // By the time this returns, the login's own section is gone, so the file read below holds
        // only the other section.
        EXPECT_EQ(catalogue::connectError(login), std::nullopt);
        QFile conf(file);
        ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
        // Masks out owner and user read and write; any group, other or execute bit left over makes
        // the result non-empty and fails the check.
        EXPECT_EQ(conf.permissions() &
                      ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                  QFile::Permissions());
        // The written section carries a hostname-check line that the test never set, so the
        // section writer adds it.
        EXPECT_EQ(QString::fromUtf8(conf.readAll()),
                  QStringLiteral("[quorvale-other]\n\thost = db.example.com\n\tport = 1433\n"
                                 "\tca file = system\n\tcheck certificate hostname = yes\n"));
    }
    // The file disappears only when its last section, the one held above, is released at the end
    // of the block.
    EXPECT_FALSE(QFileInfo::exists(file));
}

// The CLI's login options for a server on 127.0.0.1.
QStringList cliLogin(const QString& port) {
    return {QStringLiteral("--server"),   QStringLiteral("127.0.0.1"),
            QStringLiteral("--port"),     port,
            QStringLiteral("--user"),     TdsServer::kUser,
            QStringLiteral("--database"), TdsServer::kDatabase};
}

// The server refuses encryption, and the CLI is given "optional", which is the default; the note
// that the server was not verified must still appear, and the command succeeds.
TEST_F(TdsSecurityTest, AnEncryptionOptionGivenAsTheDefaultStillHasItsNoteSaid) {
    TdsServer server(TdsServer::Mode::Normal, TdsServer::kPassword, QString(),
                     {QStringLiteral("--encryption"), QStringLiteral("refused")});
    ASSERT_TRUE(server.startError().isEmpty()) << server.startError().toStdString();
    // The password travels in the environment, so it never appears among the command's arguments.
    const CliRun run =
        runCli(QStringList{"tables", "--encrypt", "optional"} + cliLogin(server.login().port),
               {{QStringLiteral("QUORVALE_PASSWORD"), TdsServer::kPassword}});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(
        run.err,
        QStringLiteral("quorvale-cli: The server was not verified; data may travel in clear.\n"));
}

// After the driver's failed login the server is asked why; a stop while it
// drips its answer ends the command as stopped.
TEST_F(TdsSecurityTest, AStopDuringTheCertificateProbeEndsTheCommandAsStopped) {
    // The listener closes the first connection, the driver's login, and slowly drips its reply on
    // the second, the probe asking why the login failed.
    LoopbackListener listener(LoopbackListener::Mode::CloseFirstThenDrip);
    QProcess cli;
    cli.start(QStringLiteral(QUORVALE_CLI), QStringList{"tables", "--encrypt", "off"} +
                                                cliLogin(QString::number(listener.port())));
    // Closing the CLI's standard input means that any read from it ends at once instead of
    // blocking.
    cli.closeWriteChannel();
    // Two connections mean the probe has begun, so the interrupt lands while the reply is still
    // being dripped.
    ASSERT_TRUE(listener.awaitConnections(2));
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    ASSERT_TRUE(cli.waitForFinished(60000));
    // 130 is the usual code for a process ended by SIGINT: 128 plus signal number 2.
    EXPECT_EQ(cli.exitCode(), 130);
    EXPECT_TRUE(cli.readAllStandardError().endsWith("quorvale-cli: stopped.\n"));
}

}  // namespace
