/*
 * Checks how catalogue::connectionStringFor turns login fields into an ODBC connection string, and
 * how odbc::ConnectionString::parse reads such a string back. The helper fields builds a
 * LoginFields from six plain values. Each test may then change the security settings or the
 * driver, and compares the exact text produced. The cases cover the network and local forms,
 * bracing of values, the keywords each security option adds for each driver family, and refusals
 * thrown as std::invalid_argument. One test checks namesMissingDatabaseFile under the SQLite
 * driver that the test process registers as "SQL Server".
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "core/catalogue/LoginFields.h"
#include "core/odbc/ConnectionString.h"

namespace {

// Fills LoginFields in aggregate order: server, port, user, password, database, local. Security
// and driver keep their defaults, so the rows with an empty security setting show what those
// defaults produce.
catalogue::LoginFields fields(const char* server, const char* port, const char* user,
                              const char* password, const char* database, bool local) {
    return {QString::fromUtf8(server),   QString::fromUtf8(port),     QString::fromUtf8(user),
            QString::fromUtf8(password), QString::fromUtf8(database), local};
}

// The network form joins server and port with a comma ("db1,1433"). The local form drops the port,
// so even a non-numeric "99x" is neither checked nor written.
TEST(ConnectionStringForTest, BuildsTheNetworkAndLocalForms) {
    EXPECT_EQ(catalogue::connectionStringFor(fields("db1", "1433", "sa", "pw", "Sales", false)),
              "Driver={SQL Server};Server=db1,1433;Database=Sales;Uid=sa;Pwd=pw;");
    // The local form leaves the port out, whatever it holds.
    EXPECT_EQ(catalogue::connectionStringFor(fields("db1", "99x", "sa", "pw", "Sales", true)),
              "Driver={SQL Server};Server=db1;Database=Sales;Uid=sa;Pwd=pw;");
}

// Empty fields are written as empty values rather than left out, so "Server=db1," keeps its comma.
// Resolution for FreeTDS later maps that empty port to 1433.
TEST(ConnectionStringForTest, KeepsEmptyValuesAndTheCommaOfAnEmptyPort) {
    EXPECT_EQ(catalogue::connectionStringFor(fields("db1", "", "", "", "", false)),
              "Driver={SQL Server};Server=db1,;Database=;Uid=;Pwd=;");
}

// The backslash of a named instance is neither escaped nor braced, and the network form still adds
// the port after a comma.
TEST(ConnectionStringForTest, PassesInstanceNamesOnUnchanged) {
    EXPECT_EQ(catalogue::connectionStringFor(
                  fields("localhost\\SQLEXPRESS", "1433", "u", "p", "d", false)),
              "Driver={SQL Server};Server=localhost\\SQLEXPRESS,1433;Database=d;Uid=u;Pwd=p;");
    EXPECT_EQ(catalogue::connectionStringFor(
                  fields("localhost\\SQLEXPRESS", "1433", "u", "p", "d", true)),
              "Driver={SQL Server};Server=localhost\\SQLEXPRESS;Database=d;Uid=u;Pwd=p;");
}

// A value holding ';' is braced, so "a;Database=master" stays one password instead of becoming a
// second Database keyword. Inside braces a '}' is doubled ("x}y{z" becomes "{x}}y{z}"), while '{'
// is left alone. Leading or trailing spaces also cause bracing.
TEST(ConnectionStringForTest, BracesValuesThatCouldEndEarlyOrInjectKeywords) {
    EXPECT_EQ(catalogue::connectionStringFor(fields("s", "1", "u", "a;Database=master", "d", true)),
              "Driver={SQL Server};Server=s;Database=d;Uid=u;Pwd={a;Database=master};");
    EXPECT_EQ(catalogue::connectionStringFor(fields("s", "1", "u", "x}y{z", "d", true)),
              "Driver={SQL Server};Server=s;Database=d;Uid=u;Pwd={x}}y{z};");
    EXPECT_EQ(catalogue::connectionStringFor(fields("s", "1", " lead", "trail ", "d", true)),
              "Driver={SQL Server};Server=s;Database=d;Uid={ lead};Pwd={trail };");
    // Other characters stay as typed.
    EXPECT_EQ(catalogue::connectionStringFor(fields("s", "1", "u", "p=w'\"x", "d b", true)),
              "Driver={SQL Server};Server=s;Database=d b;Uid=u;Pwd=p=w'\"x;");
}

TEST(ConnectionStringForTest, EachConnectionOptionAddsOnlyItsOwnKeywords) {
    using catalogue::Authentication;
    using catalogue::Encryption;
    const std::string base = "Driver={SQL Server};Server=s,1;Database=d;";
    struct Case {
        catalogue::ConnectionSecurity security;
        const char* user;
        std::string expected;
    };
    const Case cases[] = {
        {{}, "u", base + "Uid=u;Pwd=p;"},
        {{Encryption::Optional, true}, "u", base + "Uid=u;Pwd=p;CAFile=system;"},
        {{Encryption::Mandatory, true, "/ca;1.pem"},
         "u",
         base + "Uid=u;Pwd=p;Encryption=require;CAFile={/ca;1.pem};"},
        {{Encryption::Mandatory}, "u", base + "Uid=u;Pwd=p;Encryption=require;"},
        {{Encryption::Off, true, "/ca.pem"}, "u", base + "Uid=u;Pwd=p;Encryption=off;"},
        {{Encryption::Optional, false, {}, Authentication::Kerberos},
         "u",
         base + "Trusted_Connection=Yes;"},
        {{Encryption::Optional, false, {}, Authentication::Ntlm},
         "CORP\\ann",
         base + "Uid=CORP\\ann;Pwd=p;"},
    };
    for (const Case& each : cases) {
        catalogue::LoginFields login = fields("s", "1", each.user, "p", "d", false);
        login.security = each.security;
        EXPECT_EQ(catalogue::connectionStringFor(login), each.expected);
    }
    // A Windows login by name needs the domain.
    catalogue::LoginFields login = fields("s", "1", "ann", "p", "d", false);
    // With NTLM, a user name without a backslash is refused with std::invalid_argument, and no
    // string is returned.
    login.security.authentication = Authentication::Ntlm;
    EXPECT_THROW(catalogue::connectionStringFor(login), std::invalid_argument);
}

// The driver name goes in as the second argument. For the version 17 and 18 drivers, Encrypt and
// TrustServerCertificate take the place of the Encryption and CAFile keywords. With defaults,
// version 18 gets Encrypt=Optional and version 17 gets Encrypt=No. Mandatory with a CA file
// becomes Strict with ServerCertificate on version 18. Version 17 with a CA file, and version 18
// with NTLM, both throw. A library path holding msodbcsql18 is treated like version 18.
TEST(ConnectionStringForTest, MicrosoftsDriversGetTheirOwnKeywordsAndSqlServerKeepsItsString) {
    using catalogue::Authentication;
    using catalogue::Encryption;
    const std::string v17 = "ODBC Driver 17 for SQL Server";
    const std::string v18 = "ODBC Driver 18 for SQL Server";
    const std::string lib18 = "/opt/microsoft/msodbcsql18/lib64/libmsodbcsql-18.3.so.2.1";
    struct Case {
        catalogue::ConnectionSecurity security;
        std::string driver;
        // An empty expected string marks a row that must throw std::invalid_argument; it does not
        // mean an empty tail.
        std::string expected;  // after Server, Database and the login; "" when refused
    };
    const Case cases[] = {
        {{}, v18, "Uid=u;Pwd=p;Encrypt=Optional;TrustServerCertificate=Yes;"},
        {{}, v17, "Uid=u;Pwd=p;Encrypt=No;TrustServerCertificate=Yes;"},
        {{}, "SQL Server", "Uid=u;Pwd=p;"},
        {{Encryption::Off, true}, v18, "Uid=u;Pwd=p;Encrypt=Optional;TrustServerCertificate=Yes;"},
        {{Encryption::Off, true}, "SQL Server", "Uid=u;Pwd=p;Encryption=off;"},
        {{Encryption::Mandatory},
         lib18,
         "Uid=u;Pwd=p;Encrypt=Mandatory;TrustServerCertificate=Yes;"},
        {{Encryption::Mandatory, true}, v17, "Uid=u;Pwd=p;Encrypt=Yes;TrustServerCertificate=No;"},
        {{Encryption::Mandatory, true},
         "SQL Server",
         "Uid=u;Pwd=p;Encryption=require;CAFile=system;"},
        {{Encryption::Optional, true},
         v18,
         "Uid=u;Pwd=p;Encrypt=Optional;TrustServerCertificate=No;"},
        {{Encryption::Mandatory, true, "/ca;1.pem"},
         v18,
         "Uid=u;Pwd=p;Encrypt=Strict;TrustServerCertificate=No;ServerCertificate={/ca;1.pem};"},
        {{Encryption::Mandatory, true, "/ca.pem"}, v17, ""},
        {{Encryption::Optional, false, {}, Authentication::Kerberos},
         v17,
         "Trusted_Connection=Yes;Encrypt=No;TrustServerCertificate=Yes;"},
        {{Encryption::Optional, false, {}, Authentication::Ntlm}, v18, ""},
    };
    for (const Case& each : cases) {
        catalogue::LoginFields login = fields("s", "1", "u", "p", "d", false);
        login.security = each.security;
        // NTLM rows get a domain in the user name so that any throw comes from the driver refusing
        // NTLM, not from the missing domain.
        if (each.security.authentication == Authentication::Ntlm) login.user = "CORP\\u";
        if (each.expected.empty()) {
            EXPECT_THROW(catalogue::connectionStringFor(login, each.driver), std::invalid_argument);
            continue;
        }
        // Streaming the driver name into the failure message identifies which row failed.
        EXPECT_EQ(catalogue::connectionStringFor(login, each.driver),
                  "Driver={SQL Server};Server=s,1;Database=d;" + each.expected)
            << each.driver;
    }
    // The driver chosen for the login is the one named.
    catalogue::LoginFields login = fields("s", "1", "u", "p", "d", false);
    // With no driver argument, login.driver decides. The first 39 characters are exactly
    // "Driver={ODBC Driver 18 for SQL Server};".
    login.driver = QString::fromStdString(v18);
    EXPECT_EQ(catalogue::connectionStringFor(login).substr(0, 39),
              "Driver={ODBC Driver 18 for SQL Server};");
}

// The tests' "SQL Server" is SQLite's driver, as the demo's is: a login
// names a database file, and one that is not there is told apart.
TEST(ConnectionStringForTest, UnderSqliteALoginToAFileThatIsNotThereIsToldApart) {
    // The cases below only hold when sqliteStandsIn reports that the registered driver is
    // SQLite's.
    ASSERT_TRUE(catalogue::sqliteStandsIn());
    QTemporaryDir dir;
    QFile present(dir.filePath(QStringLiteral("present.db")));
    // present.db is created empty, and an empty file still counts as present.
    ASSERT_TRUE(present.open(QIODevice::WriteOnly));
    present.close();
    // A misspelt name, a folder and an empty path are all reported missing; only the existing file
    // is not.
    const struct {
        QString database;
        bool missing;
    } cases[] = {{present.fileName(), false},
                 {dir.filePath(QStringLiteral("presnet.db")), true},
                 {dir.path(), true},  // a folder is no database file
                 {QString(), true}};
    for (const auto& c : cases) {
        // Server and port play no part here; only the database field names the file.
        catalogue::LoginFields login = fields("any", "1", "u", "p", "", false);
        login.database = c.database;
        EXPECT_EQ(catalogue::namesMissingDatabaseFile(login), c.missing)
            << c.database.toStdString();
    }
}

// Keys are matched without regard to case ("driver", "PWD"). Braces are removed and "}}" becomes
// "}". A last key with no value and no closing ';' still counts as an attribute with an empty
// value, which makes five attributes.
TEST(ConnectionStringParseTest, ReadsBracedValuesBack) {
    const auto parsed = odbc::ConnectionString::parse(
        "Driver={SQL Server};Server=s,1;Pwd={a;b}}c};Uid=u;Database=");
    EXPECT_EQ(parsed.value("driver"), "SQL Server");
    EXPECT_EQ(parsed.value("PWD"), "a;b}c");
    EXPECT_EQ(parsed.value("Uid"), "u");
    EXPECT_EQ(parsed.value("Database"), "");
    EXPECT_FALSE(parsed.has("Port"));
    EXPECT_EQ(parsed.attributes().size(), 5u);
}

}  // namespace
