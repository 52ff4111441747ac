// The SQL Server path through the real FreeTDS driver, with no driver
// registered (ODBCSYSINI names an empty odbcinst.ini), so the layer must find
// FreeTDS by its path. A loopback listener stands in for the server.
#include <gtest/gtest.h>

#include <chrono>

#include "core/catalogue/Catalogue.h"
#include "core/odbc/Connection.h"
#include "core/odbc/ConnectionString.h"
#include "core/odbc/DriverResolver.h"
#include "core/odbc/OdbcError.h"
#include "fixtures/LoopbackListener.h"

namespace {

constexpr unsigned char kTdsPreLogin = 0x12;

catalogue::LoginFields networkLogin(int port) {
    return {QStringLiteral("127.0.0.1"), QString::number(port),   QStringLiteral("sa"),
            QStringLiteral("pw;}x"),     QStringLiteral("Sales"), false};
}

double secondsFor(const std::function<void()>& action) {
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(FreeTdsTest, NothingRegisteredSoFreeTdsIsFoundByPath) {
    const odbc::DriverFacts facts = odbc::currentDriverFacts();
    EXPECT_EQ(facts.registeredSqlServerDriver, "");
    EXPECT_EQ(facts.freeTdsLibrary, TEST_FREETDS_DRIVER);
}

TEST(FreeTdsTest, TheNetworkFormReachesExactlyThatPortWithAPreLoginPacket) {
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
    for (const char* keyword : {"Server=127.0.0.1,", "Port="}) {
        catalogue::LoginFields login = networkLogin(wanted.port());
        login.password =
            QStringLiteral("x;") + QString::fromUtf8(keyword) + QString::number(injected.port());
        EXPECT_FALSE(catalogue::canConnect(login));
    }
    EXPECT_EQ(wanted.connections(), 2);
    EXPECT_EQ(injected.connections(), 0);
}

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

}  // namespace
