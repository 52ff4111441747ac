/*
 * Turns catalogue table references into quoted SQL names and a one-field query. The quote style
 * comes from the connection's DBMS name through Dialect. quoteIdentifier does all the escaping,
 * and qualifiedName and selectFieldQuery only join its results.
 */
#include "core/catalogue/TableRef.h"

#include "core/catalogue/Dialect.h"
#include "core/odbc/Connection.h"

namespace catalogue {

QuoteStyle quoteStyleForDbms(const std::string& dbmsName) { return Dialect(dbmsName).quoteStyle(); }

QuoteStyle quoteStyleOf(const odbc::Connection& connection) {
    return quoteStyleForDbms(connection.dbmsName());
}

QString quoteIdentifier(const QString& identifier, QuoteStyle style) {
    QString quoted = identifier;
    // Doubling the quote character keeps it inside the name: "a`b" becomes "`a``b`".
    if (style == QuoteStyle::Backticks) {
        quoted.replace(QLatin1Char('`'), QStringLiteral("``"));
        return QLatin1Char('`') + quoted + QLatin1Char('`');
    }
    // Any style other than Backticks gets brackets: "a]b" becomes "[a]]b]".
    quoted.replace(QLatin1Char(']'), QStringLiteral("]]"));
    return QLatin1Char('[') + quoted + QLatin1Char(']');
}

QString qualifiedName(const TableRef& table, QuoteStyle style) {
    if (table.schema.isEmpty()) return quoteIdentifier(table.name, style);
    return quoteIdentifier(table.schema, style) + QLatin1Char('.') +
           quoteIdentifier(table.name, style);
}

QString selectFieldQuery(const TableRef& table, const QString& field, QuoteStyle style) {
    return QStringLiteral("SELECT ") + quoteIdentifier(field, style) + QStringLiteral(" FROM ") +
           qualifiedName(table, style);
}

}  // namespace catalogue
