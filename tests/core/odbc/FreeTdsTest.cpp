// The SQL Server path through the real FreeTDS driver, with no driver
// registered (ODBCSYSINI names an empty odbcinst.ini), so the layer must find
// FreeTDS by its path. A loopback listener stands in for the server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <future>

#include "core/catalogue/Catalogue.h"
#include "core/odbc/Connection.h"
#include "core/odbc/ConnectionString.h"
#include "core/odbc/DriverResolver.h"
#include "core/odbc/FreeTdsPrivateConf.h"
#include "core/odbc/OdbcError.h"
#include "core/odbc/ServerCertificateProbe.h"
#include "core/platform/StopToken.h"
#include "fixtures/LoopbackListener.h"

namespace {

// TDS packet type of a pre-login message. The first byte the driver sends on a new connection is
// compared with it.
constexpr unsigned char kTdsPreLogin = 0x12;

// The password "pw;}x" contains ';' and '}', so every connection made from this login also goes
// through FreeTDS bracing.
catalogue::LoginFields networkLogin(int port) {
    return {QStringLiteral("127.0.0.1"), QString::number(port),   QStringLiteral("sa"),
            QStringLiteral("pw;}x"),     QStringLiteral("Sales"), false};
}

// Measures the wall-clock time of one call on a steady clock; the tests use it to bound timeouts.
double secondsFor(const std::function<void()>& action) {
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// With nothing registered, the facts report an empty registered driver and the FreeTDS path that
// the build passes in as TEST_FREETDS_DRIVER.
TEST(FreeTdsTest, NothingRegisteredSoFreeTdsIsFoundByPath) {
    const odbc::DriverFacts facts = odbc::currentDriverFacts();
    EXPECT_EQ(facts.registeredSqlServerDriver, "");
    EXPECT_EQ(facts.freeTdsLibrary, TEST_FREETDS_DRIVER);
}

TEST(FreeTdsTest, TheNetworkFormReachesExactlyThatPortWithAPreLoginPacket) {
    // The listener closes each connection at once, so canConnect fails in under 5 s. Exactly one
    // connection still reaches that port, and its first byte is a pre-login packet.
    LoopbackListener listener(LoopbackListener::Mode::CloseAtOnce);
    bool connected = true;
    const double seconds =
        secondsFor([&] { connected = catalogue::canConnect(networkLogin(listener.port())); });
    EXPECT_FALSE(connected);
    EXPECT_LT(seconds, 5.0);
    ASSERT_EQ(listener.connections(), 1);
    const std::string packet = listener.firstPackets().at(0);
    ASSERT_FALSE(packet.empty());
    EXPECT_EQ(static_cast<unsigned char>(packet[0]), kTdsPreLogin);
}

TEST(FreeTdsTest, ASilentServerIsGivenUpOnWithinTheLoginTimeOut) {
    // The listener accepts but never answers. A 2 s login timeout must hold the attempt between
    // 1.5 and 6 seconds, with one connection made.
    LoopbackListener listener(LoopbackListener::Mode::NeverAnswer);
    bool connected = true;
    const double seconds = secondsFor([&] {
        connected = catalogue::canConnect(networkLogin(listener.port()), {.loginTimeout = 2});
    });
    EXPECT_FALSE(connected);
    EXPECT_GE(seconds, 1.5);
    EXPECT_LT(seconds, 6.0);
    EXPECT_EQ(listener.connections(), 1);
}

TEST(FreeTdsTest, ATimeOutOfTheOperationWinsOverTheDefault) {
    // The options are given to Connection directly. loginTimeout 1 applies despite queryTimeout
    // 5000, and the failure is an OdbcError with SQLSTATE HYT00 within 4 s.
    LoopbackListener listener(LoopbackListener::Mode::NeverAnswer);
    const double seconds = secondsFor([&] {
        try {
            odbc::Connection connection(
                catalogue::connectionStringFor(networkLogin(listener.port())),
                {.loginTimeout = 1u, .queryTimeout = 5000u});
            ADD_FAILURE() << "connected to a silent server";
        } catch (const odbc::OdbcError& error) {
            EXPECT_EQ(error.sqlState(), "HYT00") << error.what();
        }
    });
    EXPECT_LT(seconds, 4.0);
}

TEST(FreeTdsTest, TheLocalFormIsSentToTheDefaultPort) {
    // The login's port is 0, but the local form leaves it out, so resolution adds Port=1433.
    catalogue::LoginFields login = networkLogin(0);
    login.localConnection = true;
    odbc::DriverFacts facts = odbc::currentDriverFacts();
    const std::string text =
        odbc::resolveConnectionString(catalogue::connectionStringFor(login), facts);
    const auto resolved = odbc::ConnectionString::parse(text);
    EXPECT_EQ(resolved.value("Driver"), TEST_FREETDS_DRIVER);
    EXPECT_EQ(resolved.value("Server"), "127.0.0.1");
    EXPECT_EQ(resolved.value("Port"), "1433");
    // Braced the way FreeTDS reads it: "}" not doubled.
    EXPECT_NE(text.find(";Pwd={pw;}x};"), std::string::npos) << text;
}

TEST(FreeTdsTest, APasswordCannotRedirectTheConnection) {
    // Unbraced, the "Server=" inside the password would be read as a keyword
    // of its own and the driver would go to the second listener.
    LoopbackListener wanted(LoopbackListener::Mode::CloseAtOnce);
    LoopbackListener injected(LoopbackListener::Mode::CloseAtOnce);
    // Both the injected Server and the injected Port aim at the second listener. The braced
    // password keeps them as data, so both attempts reach only the wanted listener.
    for (const char* keyword : {"Server=127.0.0.1,", "Port="}) {
        catalogue::LoginFields login = networkLogin(wanted.port());
        login.password =
            QStringLiteral("x;") + QString::fromUtf8(keyword) + QString::number(injected.port());
        EXPECT_FALSE(catalogue::canConnect(login));
    }
    EXPECT_EQ(wanted.connections(), 2);
    EXPECT_EQ(injected.connections(), 0);
}

// The error text carries the driver's "[FreeTDS][SQL Server]" prefix and spans more than one line.
TEST(FreeTdsTest, TheDriversOwnTextIsTheErrorDescription) {
    LoopbackListener listener(LoopbackListener::Mode::CloseAtOnce);
    try {
        odbc::Connection connection(catalogue::connectionStringFor(networkLogin(listener.port())));
        FAIL();
    } catch (const odbc::OdbcError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("[FreeTDS][SQL Server]"), std::string::npos) << text;
        EXPECT_NE(text.find('\n'), std::string::npos) << "expected every record: " << text;
    }
}

// A server that sends a byte now and then holds the probe no longer than
// its deadline, and a stop ends it at once.
TEST(FreeTdsTest, TheCertificateProbeEndsAtItsDeadlineOrAtAStop) {
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "deadline");
        platform::StopToken stop;
        // Port 0 in the request is replaced by the listener's port before the probe starts.
        odbc::ProbeRequest request{"127.0.0.1", 0, "require", "system"};
        // The stopped case gets a one-minute deadline, so only the stop can end it within the 20 s
        // wait. The deadline case must end on its own and return "".
        request.deadline = stopped ? std::chrono::minutes(1) : std::chrono::milliseconds(200);
        request.stop = &stop;
        std::future<std::string> probe;
        // Declared after the future, the listener is destroyed first. Since the future from
        // std::async blocks in its destructor, the listener has to end the probe for that
        // destructor to return.
        LoopbackListener listener(LoopbackListener::Mode::Drip);  // ends the probe when gone
        request.port = listener.port();
        probe =
            std::async(std::launch::async, [&] { return odbc::probeEncryptionRefusal(request); });
        if (stopped) {
            // The stop is requested only once the probe has connected, so it interrupts a running
            // probe.
            ASSERT_TRUE(listener.awaitConnections(1));
            stop.requestStop();
        }
        ASSERT_EQ(probe.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        if (stopped)
            EXPECT_THROW(probe.get(), platform::Stopped);
        else
            EXPECT_EQ(probe.get(), "");
    }
}

// Why a section for localhost with this authority file cannot be written;
// "" when it is.
std::string sectionRefusal(const std::string& caFile) {
    // Every call takes a fresh name from nextName, and constructing FreeTdsConfSection is what
    // writes the section. On failure the OdbcError message is returned.
    const odbc::FreeTdsSection section{
        .name = odbc::FreeTdsConfSection::nextName(), .host = "localhost", .caFile = caFile};
    try {
        const odbc::FreeTdsConfSection written(section);
        return "";
    } catch (const odbc::OdbcError& error) {
        return error.what();
    }
}

TEST(FreeTdsTest, AnAuthorityFileIsReadOnlyWhenARegularFileOfAtMost4MiB) {
    QTemporaryDir folder;
    QFile large(folder.filePath(QStringLiteral("large.pem")));
    // 4 << 20 is 4,194,304 bytes, and a file of exactly that size is accepted. One byte more is
    // refused, and so is /dev/zero, which is not a regular file.
    ASSERT_TRUE(large.open(QIODevice::WriteOnly) && large.resize(4 << 20));
    const std::string largeFile = large.fileName().toStdString();
    EXPECT_EQ(sectionRefusal(largeFile), "");
    ASSERT_TRUE(large.resize((4 << 20) + 1));
    EXPECT_EQ(sectionRefusal(largeFile),
              "The certificate authority file " + largeFile + " is larger than 4 MiB.");
    EXPECT_EQ(sectionRefusal("/dev/zero"),
              "The certificate authority file /dev/zero is not a regular file.");
}

// The folder of the private freetds.conf, when something else stands in its
// place (a cleaner removed it and somebody made their own), is not used.
TEST(FreeTdsTest, APlantedPrivateFolderIsRefused) {
    // The first call creates the private folder, so its path can then be read from
    // privateConfPath.
    ASSERT_EQ(sectionRefusal("system"), "");  // the folder is made, then left empty
    const QByteArray folder =
        QFileInfo(QString::fromStdString(odbc::privateConfPath())).path().toLocal8Bit();
    const std::string refused =
        "The private FreeTDS configuration folder " + folder.toStdString() + " is not used: ";
    ::chmod(folder, 0755);
    // Once the mode is widened to 0755, the folder is refused and the mode is named in the
    // message. After the folder is replaced by a link, it is refused again, and the link target
    // stays empty.
    EXPECT_EQ(sectionRefusal("system"), refused + "other users may enter it (mode 0755).");
    QTemporaryDir elsewhere;
    ::rmdir(folder);
    ::symlink(elsewhere.path().toLocal8Bit(), folder);
    EXPECT_EQ(sectionRefusal("system"), refused + "it is a link.");
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    ::unlink(folder);
}

// listedNames joins up to ten names with ", ". It sums up the rest as "and N more name" or
// "names", using the singular for one and a thousands separator, as in 3,990.
TEST(FreeTdsTest, ALongListOfNamesIsCutAfterTheTenth) {
    const std::string ten = R"("n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9", "n10")";
    const std::pair<size_t, std::string> cases[] = {{1, R"("n1")"},
                                                    {10, ten},
                                                    {11, ten + " and 1 more name"},
                                                    {4000, ten + " and 3,990 more names"}};
    for (const auto& [count, expected] : cases) {
        std::vector<std::string> names;
        for (size_t i = 1; i <= count; ++i) names.push_back("\"n" + std::to_string(i) + "\"");
        EXPECT_EQ(odbc::listedNames(names), expected);
    }
}

}  // namespace
