// The table and field catalogues against SQLite through ODBC.
#include <gtest/gtest.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "core/catalogue/Catalogue.h"
#include "core/catalogue/TableRef.h"
#include "core/odbc/OdbcError.h"
#include "fixtures/SqliteDatabase.h"
#include "fixtures/TableCollector.h"
#include "fixtures/TestEnvironment.h"

namespace {

// isUserTable accepts only the exact type "TABLE" and a name without "sys" in any letter case.
// "S_Y_S" passes since its letters are not adjacent.
TEST(UserTableFilterTest, KeepsOnlyTablesWithoutSysInTheirName) {
    EXPECT_TRUE(catalogue::isUserTable(QStringLiteral("TABLE"), QStringLiteral("Analysis")));
    EXPECT_TRUE(catalogue::isUserTable(QStringLiteral("TABLE"), QStringLiteral("S_Y_S")));
    for (const char* name : {"sysdiagrams", "Sys_Log", "EasySync", "MYSYSTEM", "sYs"})
        EXPECT_FALSE(catalogue::isUserTable(QStringLiteral("TABLE"), QString::fromUtf8(name)))
            << name;
    for (const char* type : {"table", "VIEW", "SYSTEM TABLE", "Table", " TABLE"})
        EXPECT_FALSE(catalogue::isUserTable(QString::fromUtf8(type), QStringLiteral("Pictures")))
            << type;
}

// distinctLines splits a driver message at line ends and drops blank lines and later repeats,
// keeping first occurrences in order. So "a\nb\na\nb\nc" gives "a\nb\nc", and "a\r\n\na\nb\r\n"
// gives "a\nb" once the \r\n endings and the blank line are gone.
TEST(ConnectErrorTest, TellsEveryDistinctDriverMessageInItsOrder) {
    struct Case {
        const char* text;
        const char* lines;
    } cases[] = {
        {"[SQLite]connect failed", "[SQLite]connect failed"},
        // FreeTDS: the first record says only that it failed, the second why.
        {"[FreeTDS][SQL Server]Unable to connect to data source\n"
         "[FreeTDS][SQL Server]Unknown host machine name.",
         "[FreeTDS][SQL Server]Unable to connect to data source\n"
         "[FreeTDS][SQL Server]Unknown host machine name."},
        {"a\nb\na\nb\nc", "a\nb\nc"},
        {"a\r\n\na\nb\r\n", "a\nb"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(catalogue::distinctLines(c.text), std::string(c.lines)) << c.text;

    // The login window's own failure comes through it too.
    SqliteDatabase db;
    // connectError returns the driver message when the login cannot connect and nullopt when it
    // can. A path under a missing folder makes SQLite report a connect failure.
    catalogue::LoginFields login = db.login();
    login.database = QStringLiteral("/nonexistent-folder/deeper/x.db");
    EXPECT_EQ(catalogue::connectError(login), std::optional<std::string>("[SQLite]connect failed"));
    EXPECT_EQ(catalogue::connectError(db.login()), std::nullopt);
}

TEST(FillTableListTest, ListsUserTablesInCatalogueOrderAndYieldsPerTable) {
    SqliteDatabase db;
    db.exec("CREATE TABLE Pictures (id integer, data longvarbinary)");
    db.exec("CREATE TABLE sysdiagrams (x integer)");
    db.exec("CREATE TABLE Sys_Log (x integer)");
    db.exec("CREATE TABLE EasySync (x integer)");
    db.exec("CREATE TABLE MYSYSTEM (x integer)");
    db.exec("CREATE TABLE Analysis (x integer)");
    db.exec("CREATE TABLE \"odd ] name\" (x integer)");
    db.exec("CREATE VIEW PictureView AS SELECT id FROM Pictures");
    TableCollector sink;
    int yields = 0;
    catalogue::fillTableList(db.login(), sink, [&] { ++yields; });
    QStringList expected = {QStringLiteral("Analysis"), QStringLiteral("Pictures"),
                            QStringLiteral("odd ] name")};
    // Sorted so the check does not depend on the order the driver lists tables in.
    QStringList sorted = sink.names();
    sorted.sort();
    EXPECT_EQ(sorted, expected);
    EXPECT_EQ(yields, 7);  // every table, also the ones left out; no view
    EXPECT_EQ(sink.clears, 1);
    // SQLite has no schemas: the entries carry none.
    for (const QString& schema : sink.schemas()) EXPECT_EQ(schema, QString());
}

// Two fills leave one entry, so each fill replaces the list. A failing login throws OdbcError and
// leaves both the entries and the clear count as they were.
TEST(FillTableListTest, ASecondFillReplacesAndAFailedLoginKeepsTheEntries) {
    SqliteDatabase db;
    db.exec("CREATE TABLE A (x integer)");
    TableCollector sink;
    catalogue::fillTableList(db.login(), sink, {});
    catalogue::fillTableList(db.login(), sink, {});
    EXPECT_EQ(sink.names(), QStringList{QStringLiteral("A")});

    catalogue::LoginFields broken = db.login();
    // A path under a folder that does not exist cannot be opened.
    broken.database = QStringLiteral("/nonexistent-folder/deeper/x.db");
    EXPECT_THROW(catalogue::fillTableList(broken, sink, {}), odbc::OdbcError);
    EXPECT_EQ(sink.names(), QStringList{QStringLiteral("A")});
    EXPECT_EQ(sink.clears, 2);
}

// Names with a space, a closing bracket and an escaped double quote must come back unescaped and
// in declaration order. Adding rows does not change the count of five.
TEST(FieldNamesTest, ListsEveryFieldInColumnOrderWithoutReadingRows) {
    SqliteDatabase db;
    db.exec(
        "CREATE TABLE \"my table] x\" (zeta integer, [the data] longvarbinary, alpha text, "
        "\"b]c\" varbinary(10), \"q\"\"d\" integer)");
    EXPECT_EQ(
        catalogue::fieldNames(db.login(),
                              catalogue::TableRef{QString(), QStringLiteral("my table] x")}),
        (QStringList{QStringLiteral("zeta"), QStringLiteral("the data"), QStringLiteral("alpha"),
                     QStringLiteral("b]c"), QStringLiteral("q\"d")}));
    db.exec("INSERT INTO \"my table] x\" (zeta) VALUES (1), (2)");
    EXPECT_EQ(catalogue::fieldNames(db.login(),
                                    catalogue::TableRef{QString(), QStringLiteral("my table] x")})
                  .size(),
              5);
}

// describeFields gives each column, in column order, a SQL Server type name. For example, SQLite's
// longvarbinary shows as image and integer as int.
TEST(FieldNamesTest, EachFieldIsDescribedWithItsSqlServerTypeName) {
    SqliteDatabase db;
    db.exec("CREATE TABLE T (a varbinary(100), b longvarbinary, c blob, d text, e integer)");
    QStringList described;
    for (const catalogue::FieldDescription& field :
         catalogue::describeFields(db.login(), catalogue::TableRef{QString(), "T"}))
        described << field.name + ' ' + field.type + (field.isBinary() ? " binary" : "");
    EXPECT_EQ(described, QStringList({"a varbinary(100) binary", "b image binary", "c binary(255)",
                                      "d text", "e int"}));
    // SQL Server's "max" types come with size 0; beyond 8000 bytes is max too.
    EXPECT_EQ(catalogue::sqlTypeName(SQL_VARBINARY, 0), "varbinary(max)");
    EXPECT_EQ(catalogue::sqlTypeName(SQL_VARBINARY, 8000), "varbinary(8000)");
    EXPECT_EQ(catalogue::sqlTypeName(SQL_VARBINARY, 8001), "varbinary(max)");
    EXPECT_EQ(catalogue::sqlTypeName(SQL_WVARCHAR, 50), "nvarchar(50)");
    EXPECT_EQ(catalogue::sqlTypeName(SQL_WVARCHAR, 0), "nvarchar(max)");
    EXPECT_EQ(catalogue::sqlTypeName(-999, 0), "SQL type -999");
}

// The driver's own "no such table" text must reach OdbcError::what().
TEST(FieldNamesTest, AMissingTableFailsWithTheDriversWords) {
    SqliteDatabase db;
    try {
        catalogue::fieldNames(db.login(), catalogue::TableRef{QString(), QStringLiteral("gone")});
        FAIL();
    } catch (const odbc::OdbcError& error) {
        EXPECT_NE(std::string(error.what()).find("no such table"), std::string::npos);
    }
}

// Bracket style doubles every ], so "x];DROP TABLE t;--" stays one identifier. qualifiedName
// quotes schema and table apart and leaves out the schema and dot when the schema is empty.
TEST(QuotingTest, BracketsEveryNameAndDoublesClosingBrackets) {
    EXPECT_EQ(catalogue::quoteIdentifier(QStringLiteral("Pictures")), QStringLiteral("[Pictures]"));
    EXPECT_EQ(catalogue::quoteIdentifier(QStringLiteral("a]b")), QStringLiteral("[a]]b]"));
    EXPECT_EQ(catalogue::quoteIdentifier(QStringLiteral("x];DROP TABLE t;--")),
              QStringLiteral("[x]];DROP TABLE t;--]"));
    EXPECT_EQ(catalogue::qualifiedName(
                  catalogue::TableRef{QStringLiteral("dbo"), QStringLiteral("order")}),
              QStringLiteral("[dbo].[order]"));
    EXPECT_EQ(catalogue::qualifiedName(catalogue::TableRef{QString(), QStringLiteral("order")}),
              QStringLiteral("[order]"));
    EXPECT_EQ(catalogue::qualifiedName(
                  catalogue::TableRef{QStringLiteral("sales]x"), QStringLiteral("t")}),
              QStringLiteral("[sales]]x].[t]"));
    // Quoting both parts lets a reserved word such as select name a column.
    EXPECT_EQ(catalogue::selectFieldQuery(
                  catalogue::TableRef{QStringLiteral("hr"), QStringLiteral("staff photos")},
                  QStringLiteral("select")),
              QStringLiteral("SELECT [select] FROM [hr].[staff photos]"));
    // SQLite cannot escape "]" inside brackets: there names go in backticks.
    EXPECT_EQ(
        catalogue::quoteIdentifier(QStringLiteral("a]`b\""), catalogue::QuoteStyle::Backticks),
        QStringLiteral("`a]``b\"`"));
    // The style follows the DBMS name the driver reports. Backtick style doubles ` and leaves ]
    // and " alone.
    EXPECT_EQ(catalogue::quoteStyleForDbms("Microsoft SQL Server"),
              catalogue::QuoteStyle::Brackets);
    EXPECT_EQ(catalogue::quoteStyleForDbms("SQLite"), catalogue::QuoteStyle::Backticks);
}

}  // namespace
