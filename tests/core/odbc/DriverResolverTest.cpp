/*
 * Checks odbc::resolveConnectionString, which rewrites a connection string using DriverFacts: the
 * library registered for "SQL Server" and the FreeTDS library found on disk. Strings for a
 * Microsoft driver, another non-FreeTDS driver, or when no driver exists at all pass through
 * unchanged. SQLite's driver gets StepAPI and NoCreat. FreeTDS gets its own keywords, a Port when
 * the server names neither port nor instance, and FreeTDS-style bracing. When a FreeTDSSection is
 * passed and a CA file is named, the server details move into that private section. The helpers
 * isFreeTdsDriver, microsoftDriverOf, findDriverLibrary, currentDriverFacts and confLine are
 * tested as well.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "core/odbc/ConnectionString.h"
#include "core/odbc/DriverResolver.h"
#include "core/odbc/FreeTdsPrivateConf.h"
#include "core/odbc/OdbcError.h"

namespace {

// kNetwork names a port after the comma and kLocal names none, so only kLocal gets a Port keyword
// under FreeTDS.
const std::string kNetwork = "Driver={SQL Server};Server=db1,1500;Database=d;Uid=u;Pwd=p;";
const std::string kLocal = "Driver={SQL Server};Server=db1;Database=d;Uid=u;Pwd=p;";
const std::string kTds = "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so";

// Searching resumes one character past each hit, so overlapping matches count too. The tests use
// it to show that a keyword appears exactly once.
int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// DriverFacts holds the registered "SQL Server" library first and the FreeTDS library second. With
// a Microsoft library registered, the string is left as it is even though FreeTDS exists.
TEST(DriverResolverTest, ARegisteredDriverThatIsNotFreeTdsGetsTheStringAsItIs) {
    odbc::DriverFacts facts{"/opt/microsoft/msodbcsql18/lib64/libmsodbcsql-18.so", kTds};
    EXPECT_EQ(odbc::resolveConnectionString(kNetwork, facts), kNetwork);
}

// The private FreeTDS configuration, the certificate probe and the ticket
// check all wait for a filled section: Microsoft's driver never gets one.
TEST(DriverResolverTest, MicrosoftsDriverGetsNoneOfFreeTdsSteps) {
    const std::string text =
        "Driver={ODBC Driver 18 for SQL Server};Server=db1,1500;Trusted_Connection=Yes;"
        "Encrypt=Strict;ServerCertificate=/ca.pem;";
    // byName has nothing registered, but the string itself names Microsoft's driver; byPath
    // registers a Microsoft library. In both cases the section stays unfilled, even though the
    // string asks for Strict encryption with a ServerCertificate.
    const odbc::DriverFacts byName{"", kTds};
    const odbc::DriverFacts byPath{"/opt/microsoft/msodbcsql17/lib64/libmsodbcsql-17.10.so.6.1",
                                   kTds};
    for (const auto& facts : {byName, byPath}) {
        odbc::FreeTdsSection section;
        EXPECT_EQ(odbc::resolveConnectionString(text, facts, &section), text);
        EXPECT_FALSE(section.filled);
    }
    // The version is read from the library path: "msodbcsql-17.10" gives Version17, and the
    // FreeTDS library gives None.
    EXPECT_EQ(odbc::microsoftDriverOf(byPath.registeredSqlServerDriver),
              odbc::MicrosoftDriver::Version17);
    EXPECT_EQ(odbc::microsoftDriverOf(kTds), odbc::MicrosoftDriver::None);
}

TEST(DriverResolverTest, SqlitesDriverIsAskedToReadRowsAsTheyGoAndToMakeNoDatabase) {
    odbc::DriverFacts facts{"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so", kTds};
    // StepAPI=1 and NoCreat=1 are appended only when missing. An existing StepAPI=0 or NoCreat=0
    // keeps its value, and only the other keyword is added after it.
    EXPECT_EQ(odbc::resolveConnectionString(kNetwork, facts), kNetwork + "StepAPI=1;NoCreat=1;");
    // What the string says already is not said twice.
    EXPECT_EQ(odbc::resolveConnectionString(kNetwork + "StepAPI=0;", facts),
              kNetwork + "StepAPI=0;NoCreat=1;");
    EXPECT_EQ(odbc::resolveConnectionString(kNetwork + "NoCreat=0;", facts),
              kNetwork + "NoCreat=0;StepAPI=1;");
}

TEST(DriverResolverTest, ARegisteredFreeTdsKeepsItsNameAndGetsTheKeywords) {
    // A bare file name is enough to recognise FreeTDS. Driver stays "{SQL Server}", and
    // "Server=db1,1500" stays whole. ClientCharset, TextSize and TDS_Version are then appended in
    // that order.
    odbc::DriverFacts facts{"libtdsodbc.so", kTds};
    EXPECT_EQ(odbc::resolveConnectionString(kNetwork, facts),
              kNetwork + "ClientCharset=UTF-8;TextSize=2147483647;TDS_Version=7.4;");
}

TEST(DriverResolverTest, WithNothingRegisteredFreeTdsIsNamedByItsPath) {
    // With nothing registered, the Driver value becomes the FreeTDS path, unbraced. kLocal gains
    // Port=1433 ahead of the FreeTDS keywords.
    odbc::DriverFacts facts{"", kTds};
    EXPECT_EQ(odbc::resolveConnectionString(kLocal, facts),
              "Driver=" + kTds +
                  ";Server=db1;Database=d;Uid=u;Pwd=p;Port=1433;ClientCharset=UTF-8;"
                  "TextSize=2147483647;TDS_Version=7.4;");
}

TEST(DriverResolverTest, WithNoDriverAtAllTheStringGoesOnUnchanged) {
    // With neither a registered driver nor a FreeTDS library there is nothing to resolve to.
    EXPECT_EQ(odbc::resolveConnectionString(kLocal, {"", ""}), kLocal);
}

// A comma port, an instance name or an existing Port keyword each stop Port= from being added. An
// existing Port keeps its value, 2000.
TEST(DriverResolverTest, AddsPortOnlyWhenTheServerNamesNeitherPortNorInstance) {
    odbc::DriverFacts facts{"", kTds};
    EXPECT_EQ(count(odbc::resolveConnectionString(kLocal, facts), "Port="), 1);
    EXPECT_EQ(count(odbc::resolveConnectionString(kNetwork, facts), "Port="), 0);
    const std::string instance =
        "Driver={SQL Server};Server=host\\SQLEXPRESS;Database=d;Uid=u;Pwd=p;";
    EXPECT_EQ(count(odbc::resolveConnectionString(instance, facts), "Port="), 0);
    const std::string withPort = kLocal + "Port=2000;";
    EXPECT_EQ(count(odbc::resolveConnectionString(withPort, facts), "Port="), 1);
    EXPECT_EQ(
        odbc::ConnectionString::parse(odbc::resolveConnectionString(withPort, facts)).value("Port"),
        "2000");
}

TEST(DriverResolverTest, AnEmptyPortAfterTheCommaGoesToTheDefaultPort) {
    // "db1," is split: the empty port leaves Server as "db1" and Port=1433 is added.
    const std::string emptyPort = "Driver={SQL Server};Server=db1,;Database=d;Uid=u;Pwd=p;";
    const auto parsed =
        odbc::ConnectionString::parse(odbc::resolveConnectionString(emptyPort, {"", kTds}));
    EXPECT_EQ(parsed.value("Server"), "db1");
    EXPECT_EQ(parsed.value("Port"), "1433");
}

TEST(DriverResolverTest, AnInstanceWithAPortGoesStraightToThatPort) {
    // FreeTDS would read "SQLEXPRESS,1500" as the instance's name.
    const std::string both =
        "Driver={SQL Server};Server=host\\SQLEXPRESS,1500;Database=d;Uid=u;Pwd=p;";
    // "host\SQLEXPRESS,1500" becomes Server=host and Port=1500, and the instance name is dropped.
    // With no port, or an empty one, the whole instance string stays and no Port is added.
    const auto parsed =
        odbc::ConnectionString::parse(odbc::resolveConnectionString(both, {"", kTds}));
    EXPECT_EQ(parsed.value("Server"), "host");
    EXPECT_EQ(parsed.value("Port"), "1500");
    // Without a port the instance is looked up by name, as before.
    const std::string local = "Driver={SQL Server};Server=host\\SQLEXPRESS;Database=d;Uid=u;Pwd=p;";
    const auto byName =
        odbc::ConnectionString::parse(odbc::resolveConnectionString(local, {"", kTds}));
    EXPECT_EQ(byName.value("Server"), "host\\SQLEXPRESS");
    EXPECT_FALSE(byName.has("Port"));
    // An empty port after an instance: the instance is looked up by name.
    const std::string empty =
        "Driver={SQL Server};Server=host\\SQLEXPRESS,;Database=d;Uid=u;Pwd=p;";
    const auto emptyPort =
        odbc::ConnectionString::parse(odbc::resolveConnectionString(empty, {"", kTds}));
    EXPECT_EQ(emptyPort.value("Server"), "host\\SQLEXPRESS");
    EXPECT_FALSE(emptyPort.has("Port"));
}

TEST(DriverResolverTest, PutsTheFreeTdsKeywordsAfterABracedPassword) {
    // The input's "{a;b}}}" is the ODBC form of the password "a;b}". The output writes it as
    // "{a;b}}" with the brace not doubled, followed by ";". The last 16 characters are
    // "TDS_Version=7.4;".
    const std::string braced = "Driver={SQL Server};Server=s,1;Database=d;Uid=u;Pwd={a;b}}};";
    const std::string resolved = odbc::resolveConnectionString(braced, {"", kTds});
    // FreeTDS ends a braced value at "};" and keeps a doubled "}" as two: the
    // password goes braced but undoubled, and the keywords come after it.
    EXPECT_NE(resolved.find(";Pwd={a;b}};ClientCharset=UTF-8;"), std::string::npos) << resolved;
    EXPECT_EQ(resolved.substr(resolved.size() - 16), "TDS_Version=7.4;");
}

TEST(DriverResolverTest, RefusesAValueThatFreeTdsWouldEndEarly) {
    // Read the ODBC way, this password is "x};Port=9;y=". Written undoubled for FreeTDS it would
    // hold "};", ending the value after "x}" and turning Port=9 into a keyword of its own. So only
    // the FreeTDS path throws OdbcError.
    const std::string injected =
        "Driver={SQL Server};Server=s,1;Database=d;Uid=u;Pwd={x}};Port=9;y=};";
    EXPECT_THROW(odbc::resolveConnectionString(injected, {"", kTds}), odbc::OdbcError);
    // Another driver reads braces the ODBC way: the string goes as it is.
    EXPECT_EQ(odbc::resolveConnectionString(injected, {"/usr/lib/libother.so", kTds}), injected);
}

TEST(DriverResolverTest, DoesNotRepeatKeywordsTheStringHolds) {
    // The string's own TDS_Version and ClientCharset are kept. Only the missing TextSize is added,
    // and each keyword ends up appearing once.
    const std::string own = kNetwork + "TDS_Version=7.3;ClientCharset=CP1252;";
    const std::string resolved = odbc::resolveConnectionString(own, {"", kTds});
    EXPECT_EQ(count(resolved, "TDS_Version="), 1);
    EXPECT_EQ(count(resolved, "ClientCharset="), 1);
    EXPECT_EQ(count(resolved, "TextSize="), 1);
}

// Recognition goes by the libtdsodbc.so file name, with or without a folder or a version suffix.
TEST(DriverResolverTest, RecognisesFreeTdsByItsLibraryName) {
    EXPECT_TRUE(odbc::isFreeTdsDriver("libtdsodbc.so"));
    EXPECT_TRUE(odbc::isFreeTdsDriver("/usr/local/lib/libtdsodbc.so.0"));
    EXPECT_FALSE(odbc::isFreeTdsDriver("/usr/lib/libsqlite3odbc.so"));
    EXPECT_FALSE(odbc::isFreeTdsDriver("/opt/microsoft/msodbcsql18/lib64/libmsodbcsql-18.so"));
}

TEST(DriverResolverTest, FindsFreeTdsInTheFirstFolderThatHasIt) {
    // Returns "" while no listed folder holds the file, then the full path in the folder that
    // holds it. The file is empty, so only its presence matters.
    QTemporaryDir a, b;
    EXPECT_EQ(
        odbc::findDriverLibrary("libtdsodbc.so", {a.path().toStdString(), b.path().toStdString()}),
        "");
    QFile file(b.filePath(QStringLiteral("libtdsodbc.so")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(
        odbc::findDriverLibrary("libtdsodbc.so", {a.path().toStdString(), b.path().toStdString()}),
        file.fileName().toStdString());
}

TEST(DriverResolverTest, ReadsTheRegistrationOfThisProcess) {
    // The tests register SQLite as "SQL Server" (ODBCSYSINI).
    const odbc::DriverFacts facts = odbc::currentDriverFacts();
    // This relies on the test environment registering SQLite's driver and on a FreeTDS library
    // being present.
    EXPECT_NE(facts.registeredSqlServerDriver.find("libsqlite3odbc"), std::string::npos);
    EXPECT_NE(facts.freeTdsLibrary.find("libtdsodbc.so"), std::string::npos);
}

}  // namespace

namespace {

// With a CA file and a section to fill, Server gives way to Servername naming the section. Host,
// port, instance, CA file and encryption move into the section, and CAFile leaves the string. A
// bare host gets port 1433 and also Port=1433 in the string. An instance alone keeps its name with
// no port. An instance with a port drops the instance and keeps Port=1500. For "db1,1500" the port
// appears only in the section.
TEST(DriverResolverTest, ACheckedCertificateMovesTheServerIntoAPrivateSection) {
    odbc::DriverFacts facts{"libtdsodbc.so", kTds};
    struct Case {
        std::string server, host, port, instance, portKeyword;
    };
    const Case cases[] = {{"db1,1500", "db1", "1500", "", ""},
                          {"db1", "db1", "1433", "", "Port=1433;"},
                          {"db1\\SQLEXPRESS", "db1", "", "SQLEXPRESS", ""},
                          {"db1\\SQLEXPRESS,1500", "db1", "1500", "", "Port=1500;"}};
    for (const Case& each : cases) {
        SCOPED_TRACE(each.server);
        odbc::FreeTdsSection section;
        // The section's name comes from the caller, which lets the expected Servername be fixed
        // text.
        section.name = "quorvale-7";
        const std::string resolved = odbc::resolveConnectionString(
            "Driver={SQL Server};Server=" + each.server +
                ";Database=d;Uid=u;Pwd=p;Encryption=require;CAFile={/a b/ca.pem};",
            facts, &section);
        EXPECT_EQ(resolved,
                  "Driver={SQL Server};Servername=quorvale-7;Database=d;Uid=u;Pwd=p;"
                  "Encryption=require;" +
                      each.portKeyword +
                      "ClientCharset=UTF-8;TextSize=2147483647;TDS_Version=7.4;");
        EXPECT_EQ(section.host, each.host);
        EXPECT_EQ(section.port, each.port);
        EXPECT_EQ(section.instance, each.instance);
        EXPECT_EQ(section.caFile, "/a b/ca.pem");
        EXPECT_EQ(section.encryption, "require");
    }
    // Without a certificate check the string keeps its Server=.
    odbc::FreeTdsSection section;
    // Without CAFile the section stays unused, and the result equals a call with no section at
    // all.
    EXPECT_EQ(odbc::resolveConnectionString(kNetwork, facts, &section),
              odbc::resolveConnectionString(kNetwork, facts));
    EXPECT_EQ(section.caFile, "");
}

TEST(DriverResolverTest, AConfigurationValueThatFreeTdsWouldReadOtherwiseIsRefused) {
    // A line is a tab, the key, " = ", the value and a newline, and single spaces inside the value
    // are allowed. Each listed value throws OdbcError: line breaks, ';' or '#', spaces at either
    // end, doubled spaces, a tab, the empty value, and a 250-character value.
    EXPECT_EQ(odbc::confLine("ca file", "/home/a b/ca.pem", "x"), "\tca file = /home/a b/ca.pem\n");
    for (const std::string& value :
         std::vector<std::string>{"a\nhost = evil", "a\r[x]", "a;b", "a#b", " a", "a ", "a  b", "",
                                  "a\tb", std::string(250, 'a')}) {
        SCOPED_TRACE(value);
        EXPECT_THROW(odbc::confLine("ca file", value, "The path"), odbc::OdbcError);
    }
}

}  // namespace
