#pragma once

#include <QString>

namespace odbc {
class Connection;
}

namespace catalogue {

// A table as the catalogue found it: its name, and the schema the driver
// reported for it ("" when the driver reports none, as SQLite does). Two
// tables of one name in different schemas are two different TableRefs.
struct TableRef {
    QString schema;
    QString name;

    bool operator==(const TableRef&) const = default;
};

// How a query quotes a name. SQL Server takes [name] with each "]" doubled.
// SQLite (the stand-in database of the tests and the demo) reads [name] but
// cannot escape a "]" inside it, and reads a double-quoted name it does not
// know as a string, so there names go in backticks with each "`" doubled.
enum class QuoteStyle { Brackets, Backticks };

// The style for the database behind a connection: brackets for SQL Server
// and any other server, backticks for SQLite.
QuoteStyle quoteStyleOf(const odbc::Connection& connection);
QuoteStyle quoteStyleForDbms(const std::string& dbmsName);

// An identifier as it must stand in a query, so that blanks, reserved words
// and quote characters in a name can neither break the query nor add SQL.
QString quoteIdentifier(const QString& identifier, QuoteStyle style = QuoteStyle::Brackets);

// "[schema].[table]" when the table has a schema, else "[table]".
QString qualifiedName(const TableRef& table, QuoteStyle style = QuoteStyle::Brackets);

// "SELECT [field] FROM [schema].[table]": the one query that reads a field.
QString selectFieldQuery(const TableRef& table, const QString& field,
                         QuoteStyle style = QuoteStyle::Brackets);

}  // namespace catalogue
