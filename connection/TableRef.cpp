#include "connection/TableRef.h"

QString QuoteIdentifier(const QString& identifier) {
    QString quoted = identifier;
    quoted.replace(QLatin1Char(']'), QStringLiteral("]]"));
    return QLatin1Char('[') + quoted + QLatin1Char(']');
}

QString QualifiedName(const TableRef& table) {
    if (table.schema.isEmpty()) return QuoteIdentifier(table.name);
    return QuoteIdentifier(table.schema) + QLatin1Char('.') + QuoteIdentifier(table.name);
}

QString SelectFieldQuery(const TableRef& table, const QString& field) {
    return QStringLiteral("SELECT ") + QuoteIdentifier(field) + QStringLiteral(" FROM ") +
           QualifiedName(table);
}
