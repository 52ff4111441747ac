/*
 * Turns table and field names into quoted SQL identifiers. The quoting style comes from the
 * connection's DBMS name: "SQLite" gets backticks, and every other name gets square brackets.
 * QualifiedName and SelectFieldQuery build on QuoteIdentifier.
 */
#include "connection/TableRef.h"

#include "platform/odbc/Connection.h"

QuoteStyle QuoteStyleForDbms(const std::string& dbmsName) {
    return dbmsName == "SQLite" ? QuoteStyle::Backticks : QuoteStyle::Brackets;
}

QuoteStyle QuoteStyleOf(const odbc::Connection& connection) {
    return QuoteStyleForDbms(connection.dbmsName());
}

QString QuoteIdentifier(const QString& identifier, QuoteStyle style) {
    QString quoted = identifier;
    if (style == QuoteStyle::Backticks) {
        // Doubling the closing quote keeps it inside the identifier, so a`b becomes `a``b`.
        quoted.replace(QLatin1Char('`'), QStringLiteral("``"));
        return QLatin1Char('`') + quoted + QLatin1Char('`');
    }
    // For example, a]b becomes [a]]b].
    quoted.replace(QLatin1Char(']'), QStringLiteral("]]"));
    return QLatin1Char('[') + quoted + QLatin1Char(']');
}

QString QualifiedName(const TableRef& table, QuoteStyle style) {
    // With no schema the table stands alone: {"", "t"} gives [t], and {"dbo", "t"} gives
    // [dbo].[t].
    if (table.schema.isEmpty()) return QuoteIdentifier(table.name, style);
    return QuoteIdentifier(table.schema, style) + QLatin1Char('.') +
           QuoteIdentifier(table.name, style);
}

QString SelectFieldQuery(const TableRef& table, const QString& field, QuoteStyle style) {
    return QStringLiteral("SELECT ") + QuoteIdentifier(field, style) + QStringLiteral(" FROM ") +
           QualifiedName(table, style);
}
