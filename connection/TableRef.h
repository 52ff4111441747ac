#pragma once

#include <QString>

// A table as the catalogue found it: its name, and the schema the driver
// reported for it ("" when the driver reports none, as SQLite does). Two
// tables of one name in different schemas are two different TableRefs.
struct TableRef {
    QString schema;
    QString name;

    bool operator==(const TableRef&) const = default;
};

// An identifier as it must stand in a query: in brackets, with each "]"
// inside doubled, so that blanks, reserved words and brackets in a name
// can neither break the query nor add SQL to it.
QString QuoteIdentifier(const QString& identifier);

// "[schema].[table]" when the table has a schema, else "[table]".
QString QualifiedName(const TableRef& table);

// "SELECT [field] FROM [schema].[table]": the one query that reads a field.
QString SelectFieldQuery(const TableRef& table, const QString& field);
