/*
 * Runs the login window's database checks and catalogue reads over ODBC. Each routine builds a
 * connection string from the login fields and opens a new connection, which lives only as long as
 * the call. CanConnect turns any failure into false. FillTableList walks the table catalogue into
 * a sink and filters it with IsUserTable. FieldNames asks for a query's column descriptions
 * without fetching rows.
 */
#include "connection/MSSQL.h"

#include "platform/odbc/Connection.h"
#include "platform/odbc/Statement.h"

namespace MSSQL {

bool CanConnect(const LoginFields& login) {
    try {
        odbc::Connection connection(ConnectionStringFor(login));
        return true;
    } catch (...) {
        return false;
    }
}

bool IsUserTable(const QString& type, const QString& name) {
    // The match is case-blind and may fall anywhere in the name, so "MySystem" upper-cases to
    // "MYSYSTEM", contains "SYS" and is left out.
    return type == QLatin1String("TABLE") && !name.toUpper().contains(QLatin1String("SYS"));
}

void FillTableList(const LoginFields& login, TableListSink& sink,
                   const std::function<void()>& yield) {
    odbc::Connection connection(ConnectionStringFor(login));
    odbc::Statement catalogue(connection);
    catalogue.tables();
    // The sink is cleared only after the connection and catalogue query have succeeded, so a
    // failure above keeps the old list.
    sink.clear();
    while (catalogue.fetch()) {
        // Read in column order: some drivers give columns only forwards.
        const auto text = [&](int ordinal) {
            // A NULL column reads as "".
            return QString::fromStdString(catalogue.text(ordinal).value_or(""));
        };
        const QString schema = text(odbc::tables_column::Schema);
        const QString name = text(odbc::tables_column::Name);
        const QString type = text(odbc::tables_column::Type);
        // Other types are skipped before the yield, so yield still runs for a "TABLE" whose name
        // contains "SYS".
        if (type != QLatin1String("TABLE")) continue;
        if (yield) yield();
        if (IsUserTable(type, name)) sink.add(TableRef{schema, name});
    }
}

QStringList FieldNames(const LoginFields& login, const TableRef& table) {
    odbc::Connection connection(ConnectionStringFor(login));
    odbc::Statement statement(connection);
    // Describing needs no rows: a server would otherwise start sending the
    // whole table.
    statement.execute((QStringLiteral("SELECT * FROM ") +
                       QualifiedName(table, QuoteStyleOf(connection)) +
                       QStringLiteral(" WHERE 1=0"))
                          .toStdString());
    QStringList names;
    const int count = statement.columnCount();
    // Column ordinals start at 0 here, matching describe().
    for (int ordinal = 0; ordinal < count; ++ordinal)
        names << QString::fromStdString(statement.describe(ordinal).name);
    return names;
}

}  // namespace MSSQL
