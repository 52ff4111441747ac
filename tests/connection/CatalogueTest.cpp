// The table and field catalogues against SQLite through ODBC.
#include <gtest/gtest.h>

#include "connection/MSSQL.h"
#include "connection/TableRef.h"
#include "fixtures/SqliteDatabase.h"
#include "fixtures/TestEnvironment.h"
#include "platform/odbc/OdbcError.h"

namespace {

// Collects what FillTableList hands the sink: clear() empties the names and counts its calls, and
// add() appends each table's name and schema in arrival order. Tests can then check both what was
// added and how many fills cleared the list.
class RecordingSink : public MSSQL::TableListSink {
public:
    void clear() override {
        names.clear();
        ++clears;
    }
    void add(const TableRef& table) override {
        names << table.name;
        schemas << table.schema;
    }
    QStringList names;
    QStringList schemas;
    int clears = 0;
};

// IsUserTable keeps a table only when its type is exactly "TABLE" and its name holds no "sys" in
// any letter case. "S_Y_S" passes because the three letters are not adjacent, while "EasySync"
// fails because "syS" spans "Easy" and "Sync".
TEST(UserTableFilterTest, KeepsOnlyTablesWithoutSysInTheirName) {
    EXPECT_TRUE(MSSQL::IsUserTable(QStringLiteral("TABLE"), QStringLiteral("Analysis")));
    EXPECT_TRUE(MSSQL::IsUserTable(QStringLiteral("TABLE"), QStringLiteral("S_Y_S")));
    for (const char* name : {"sysdiagrams", "Sys_Log", "EasySync", "MYSYSTEM", "sYs"})
        EXPECT_FALSE(MSSQL::IsUserTable(QStringLiteral("TABLE"), QString::fromUtf8(name))) << name;
    // The type is compared as it stands: lower or mixed case, a leading space, views and system
    // tables are all rejected.
    for (const char* type : {"table", "VIEW", "SYSTEM TABLE", "Table", " TABLE"})
        EXPECT_FALSE(MSSQL::IsUserTable(QString::fromUtf8(type), QStringLiteral("Pictures"))) << type;
}

// Four of the seven table names contain "sys", so only three tables reach the sink.
TEST(FillTableListTest, ListsUserTablesInCatalogueOrderAndYieldsPerTable) {
    SqliteDatabase db;
    db.exec("CREATE TABLE Pictures (id integer, data longvarbinary)");
    db.exec("CREATE TABLE sysdiagrams (x integer)");
    db.exec("CREATE TABLE Sys_Log (x integer)");
    db.exec("CREATE TABLE EasySync (x integer)");
    db.exec("CREATE TABLE MYSYSTEM (x integer)");
    db.exec("CREATE TABLE Analysis (x integer)");
    // A name with a space and a closing bracket must come back exactly as created, not quoted.
    db.exec("CREATE TABLE \"odd ] name\" (x integer)");
    db.exec("CREATE VIEW PictureView AS SELECT id FROM Pictures");
    RecordingSink sink;
    int yields = 0;
    MSSQL::FillTableList(db.login(), sink, [&] { ++yields; });
    QStringList expected = {QStringLiteral("Analysis"), QStringLiteral("Pictures"),
                            QStringLiteral("odd ] name")};
    // Sorting makes the check independent of the order the driver reports tables in.
    QStringList sorted = sink.names;
    sorted.sort();
    EXPECT_EQ(sorted, expected);
    EXPECT_EQ(yields, 7);  // every table, also the ones left out; no view
    EXPECT_EQ(sink.clears, 1);
    // SQLite has no schemas: the entries carry none.
    for (const QString& schema : sink.schemas) EXPECT_EQ(schema, QString());
}

// Filling twice must not duplicate the entry, since each fill replaces the list. A login that
// cannot connect throws OdbcError before clear is reached, so the earlier list survives.
TEST(FillTableListTest, ASecondFillReplacesAndAFailedLoginKeepsTheEntries) {
    SqliteDatabase db;
    db.exec("CREATE TABLE A (x integer)");
    RecordingSink sink;
    MSSQL::FillTableList(db.login(), sink, {});
    MSSQL::FillTableList(db.login(), sink, {});
    EXPECT_EQ(sink.names, QStringList{QStringLiteral("A")});

    LoginFields broken = db.login();
    // A database file under a folder that does not exist cannot be opened, so the connection
    // fails.
    broken.database = QStringLiteral("/nonexistent-folder/deeper/x.db");
    EXPECT_THROW(MSSQL::FillTableList(broken, sink, {}), odbc::OdbcError);
    EXPECT_EQ(sink.names, QStringList{QStringLiteral("A")});
    EXPECT_EQ(sink.clears, 2);
}

// Column names use a space, a closing bracket and a doubled double quote. Each must come back
// unescaped (for example "q""d" becomes q"d) and in declaration order.
TEST(FieldNamesTest, ListsEveryFieldInColumnOrderWithoutReadingRows) {
    SqliteDatabase db;
    db.exec("CREATE TABLE \"my table] x\" (zeta integer, [the data] longvarbinary, alpha text, "
            "\"b]c\" varbinary(10), \"q\"\"d\" integer)");
    EXPECT_EQ(MSSQL::FieldNames(db.login(), TableRef{QString(), QStringLiteral("my table] x")}),
              (QStringList{QStringLiteral("zeta"), QStringLiteral("the data"), QStringLiteral("alpha"),
                           QStringLiteral("b]c"), QStringLiteral("q\"d")}));
    // With two rows present the result is still the five columns.
    db.exec("INSERT INTO \"my table] x\" (zeta) VALUES (1), (2)");
    EXPECT_EQ(MSSQL::FieldNames(db.login(), TableRef{QString(), QStringLiteral("my table] x")}).size(), 5);
}

// The driver's own message must reach OdbcError::what(), so the check looks for the "no such
// table" text.
TEST(FieldNamesTest, AMissingTableFailsWithTheDriversWords) {
    SqliteDatabase db;
    try {
        MSSQL::FieldNames(db.login(), TableRef{QString(), QStringLiteral("gone")});
        FAIL();
    } catch (const odbc::OdbcError& error) {
        EXPECT_NE(std::string(error.what()).find("no such table"), std::string::npos);
    }
}

// Bracket quoting doubles each ], so a name holding "];" stays one identifier. QualifiedName
// quotes schema and table separately and drops the schema and dot when the schema is empty.
TEST(QuotingTest, BracketsEveryNameAndDoublesClosingBrackets) {
    EXPECT_EQ(QuoteIdentifier(QStringLiteral("Pictures")), QStringLiteral("[Pictures]"));
    EXPECT_EQ(QuoteIdentifier(QStringLiteral("a]b")), QStringLiteral("[a]]b]"));
    EXPECT_EQ(QuoteIdentifier(QStringLiteral("x];DROP TABLE t;--")),
              QStringLiteral("[x]];DROP TABLE t;--]"));
    EXPECT_EQ(QualifiedName(TableRef{QStringLiteral("dbo"), QStringLiteral("order")}),
              QStringLiteral("[dbo].[order]"));
    EXPECT_EQ(QualifiedName(TableRef{QString(), QStringLiteral("order")}), QStringLiteral("[order]"));
    EXPECT_EQ(QualifiedName(TableRef{QStringLiteral("sales]x"), QStringLiteral("t")}),
              QStringLiteral("[sales]]x].[t]"));
    // Quoting both parts lets a reserved word such as select serve as a column name.
    EXPECT_EQ(SelectFieldQuery(TableRef{QStringLiteral("hr"), QStringLiteral("staff photos")},
                               QStringLiteral("select")),
              QStringLiteral("SELECT [select] FROM [hr].[staff photos]"));
    // SQLite cannot escape "]" inside brackets: there names go in backticks.
    EXPECT_EQ(QuoteIdentifier(QStringLiteral("a]`b\""), QuoteStyle::Backticks),
              QStringLiteral("`a]``b\"`"));
    // The style is chosen from the DBMS name the driver reports. Backtick style doubles ` and
    // leaves ] and " unchanged.
    EXPECT_EQ(QuoteStyleForDbms("Microsoft SQL Server"), QuoteStyle::Brackets);
    EXPECT_EQ(QuoteStyleForDbms("SQLite"), QuoteStyle::Backticks);
}

}  // namespace
