#include "core/catalogue/Catalogue.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/catalogue/Dialect.h"
#include "core/odbc/AdoType.h"
#include "core/odbc/Connection.h"
#include "core/odbc/OdbcError.h"
#include "core/odbc/Statement.h"

namespace catalogue {

bool canConnect(const LoginFields& login, const odbc::ConnectOptions& connect) {
    return !connectError(login, connect).has_value();
}

std::optional<std::string> connectError(const LoginFields& login,
                                        const odbc::ConnectOptions& connect) {
    try {
        odbc::Connection connection(connectionStringFor(login), connect);
        return std::nullopt;
    } catch (const std::exception& error) {
        // An ODBC error holds one diagnostic record a line.
        return distinctLines(error.what());
    } catch (...) {
        return std::string();
    }
}

std::string distinctLines(const std::string& text) {
    std::vector<std::string> seen;
    std::string lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && std::find(seen.begin(), seen.end(), line) == seen.end()) {
            if (!lines.empty()) lines += '\n';
            lines += line;
            seen.push_back(std::move(line));
        }
        start = end + 1;
    }
    return lines;
}

bool isUserTable(const QString& type, const QString& name) {
    return type == QLatin1String("TABLE") && !name.toUpper().contains(QLatin1String("SYS"));
}

namespace {

// A table of the catalogue's current row (SQLTables's columns, also those of
// sp_tables), when it is one of type "TABLE".
std::optional<TableRef> tableOfRow(odbc::Statement& catalogue) {
    // Read in column order: some drivers give columns only forwards.
    const auto text = [&](int ordinal) {
        return QString::fromStdString(catalogue.text(ordinal).value_or(""));
    };
    const QString schema = text(odbc::tables_column::Schema);
    const QString name = text(odbc::tables_column::Name);
    if (text(odbc::tables_column::Type) != QLatin1String("TABLE")) return std::nullopt;
    return TableRef{schema, name};
}

// Runs `each` for every table of type "TABLE" the catalogue of `connection`
// gives (those whose name matches `namePattern`, when given), in its order;
// `opened` once the catalogue is open.
void forEachTable(odbc::Connection& connection, const std::string* namePattern,
                  const std::function<void()>& opened,
                  const std::function<void(const TableRef&)>& each) {
    odbc::Statement catalogue(connection);
    catalogue.tables(namePattern);
    if (opened) opened();
    while (catalogue.fetch())
        if (const std::optional<TableRef> table = tableOfRow(catalogue)) each(*table);
}

// The table meant by "name" or "schema.name" among `tables`: the one shown
// so, else the one table of that name; nullopt when there is none.
std::optional<TableRef> tableNamed(const std::vector<TableRef>& tables, const QString& wanted) {
    std::vector<TableRef> matches;
    for (const TableRef& table : tables)
        if (shownName(table) == wanted) return table;
    for (const TableRef& table : tables)
        if (table.name == wanted) matches.push_back(table);
    if (matches.size() > 1)
        throw std::runtime_error("Several tables are named \"" + wanted.toStdString() +
                                 "\": name one as schema.table.");
    if (matches.empty()) return std::nullopt;
    return matches.front();
}

}  // namespace

void fillTableList(const LoginFields& login, TableListSink& sink,
                   const std::function<void()>& yield, const odbc::ConnectOptions& connect) {
    odbc::Connection connection(connectionStringFor(login), connect);
    // The sink is cleared only once the catalogue is open.
    forEachTable(
        connection, nullptr, [&] { sink.clear(); },
        [&](const TableRef& table) {
            if (yield) yield();
            if (isUserTable(QStringLiteral("TABLE"), table.name)) sink.add(table);
        });
}

std::vector<TableRef> everyTable(odbc::Connection& connection, const std::string* namePattern) {
    std::vector<TableRef> tables;
    forEachTable(connection, namePattern, {},
                 [&](const TableRef& table) { tables.push_back(table); });
    return tables;
}

QString shownName(const TableRef& table) {
    return table.schema.isEmpty() ? table.name : table.schema + QLatin1Char('.') + table.name;
}

namespace {

// The table meant by `wanted` among all the catalogue lists.
TableRef fromWholeCatalogue(odbc::Connection& connection, const QString& wanted) {
    if (const auto table = tableNamed(everyTable(connection), wanted)) return *table;
    throw std::runtime_error("No user table named \"" + wanted.toStdString() + "\".");
}

}  // namespace

TableRef findTable(odbc::Connection& connection, const QString& wanted) {
    // The catalogue is asked for the tables of that name (a pattern, so that
    // it may give more, never fewer): a server with thousands of tables sends
    // a row or two. Only a name the pattern cannot carry, or one not found
    // that way, has the whole catalogue read.
    const QString name = wanted.mid(wanted.lastIndexOf(QLatin1Char('.')) + 1);
    if (!name.isEmpty() && !name.contains(QLatin1Char('\\'))) {
        const std::string pattern = name.toStdString();
        if (const auto table = tableNamed(everyTable(connection, &pattern), wanted)) return *table;
    }
    return fromWholeCatalogue(connection, wanted);
}

FoundTable findTableWithField(odbc::Connection& connection, const QString& wanted,
                              const QString& field) {
    const qsizetype dot = wanted.lastIndexOf(QLatin1Char('.'));
    const QString name = wanted.mid(dot + 1);
    const Dialect dialect = Dialect::of(connection);
    if (dialect.isSqlite() || name.isEmpty() || name.contains(QLatin1Char('\\')))
        return {findTable(connection, wanted), std::nullopt};
    const TableRef likely{dot < 0 ? QStringLiteral("dbo") : wanted.left(dot), name};
    odbc::Statement statement(connection);
    std::vector<TableRef> tables;
    try {
        // The same rows as SQLTables with that name gives.
        statement.execute((QStringLiteral("EXEC sp_tables @table_name = ") + dialect.literal(name) +
                           QStringLiteral("; ") +
                           selectFieldQuery(likely, field, dialect.quoteStyle()) +
                           QStringLiteral(" WHERE 1=0"))
                              .toStdString());
        if (statement.nextResultWithColumns())
            while (statement.fetch())
                if (const std::optional<TableRef> table = tableOfRow(statement))
                    tables.push_back(*table);
    } catch (const odbc::OdbcError&) {
        // SQL Server compiles the batch first: a field the table lacks
        // refuses all of it. Asked apart, each answer has its own words.
        return {findTable(connection, wanted), std::nullopt};
    }
    const std::optional<TableRef> table = tableNamed(tables, wanted);
    if (!table) {
        statement.closeCursor();
        return {fromWholeCatalogue(connection, wanted), std::nullopt};
    }
    std::optional<int> type;
    if (*table == likely) {
        try {
            if (statement.moreResults() && statement.nextResultWithColumns())
                type = statement.describe(0).adoType;
        } catch (const odbc::OdbcError&) {
            // Not described (no SELECT permission, say): checked apart.
        }
    }
    statement.closeCursor();
    return {*table, type};
}

QStringList fieldNames(const LoginFields& login, const TableRef& table,
                       const odbc::ConnectOptions& connect) {
    QStringList names;
    for (const FieldDescription& field : describeFields(login, table, connect)) names << field.name;
    return names;
}

bool FieldDescription::isBinary() const { return odbc::isBlobType(adoType); }

namespace {

// The fields of a table as INFORMATION_SCHEMA.COLUMNS lists them: for a
// login that may add rows but not read them, which SQL Server shows the
// columns of the tables it has a permission on.
std::vector<FieldDescription> fieldsFromSchema(odbc::Connection& connection,
                                               const TableRef& table) {
    const Dialect dialect = Dialect::of(connection);
    odbc::Statement statement(connection);
    statement.execute(
        (QStringLiteral("SELECT COLUMN_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH FROM "
                        "INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = ") +
         dialect.literal(table.schema.isEmpty() ? QStringLiteral("dbo") : table.schema) +
         QStringLiteral(" AND TABLE_NAME = ") + dialect.literal(table.name) +
         QStringLiteral(" ORDER BY ORDINAL_POSITION"))
            .toStdString());
    // The ODBC type of each SQL Server type name, for the ADO type number.
    static const std::pair<const char*, SQLSMALLINT> kTypes[] = {
        {"binary", SQL_BINARY},       {"varbinary", SQL_VARBINARY},
        {"image", SQL_LONGVARBINARY}, {"char", SQL_CHAR},
        {"varchar", SQL_VARCHAR},     {"text", SQL_LONGVARCHAR},
        {"nchar", SQL_WCHAR},         {"nvarchar", SQL_WVARCHAR},
        {"ntext", SQL_WLONGVARCHAR},  {"int", SQL_INTEGER},
        {"smallint", SQL_SMALLINT},   {"tinyint", SQL_TINYINT},
        {"bigint", SQL_BIGINT},       {"bit", SQL_BIT}};
    std::vector<FieldDescription> fields;
    while (statement.fetch()) {
        const QString name = QString::fromStdString(statement.text(0).value_or(""));
        const std::string type = statement.text(1).value_or("");
        const long long length = std::stoll(statement.text(2).value_or("0"));
        SQLSMALLINT sqlType = SQL_UNKNOWN_TYPE;
        for (const auto& [typeName, odbcType] : kTypes)
            if (type == typeName) sqlType = odbcType;
        const SQLULEN size = length > 0 ? static_cast<SQLULEN>(length) : 0;  // -1: (max)
        fields.push_back({name,
                          sqlType == SQL_UNKNOWN_TYPE ? QString::fromStdString(type)
                                                      : sqlTypeName(sqlType, size),
                          odbc::adoTypeOf(sqlType, size)});
    }
    statement.closeCursor();
    return fields;
}

}  // namespace

std::vector<FieldDescription> describeFields(const LoginFields& login, const TableRef& table,
                                             const odbc::ConnectOptions& connect) {
    odbc::Connection connection(connectionStringFor(login), connect);
    odbc::Statement statement(connection);
    // Describing needs no rows: a server would otherwise start sending the
    // whole table.
    try {
        statement.execute((QStringLiteral("SELECT * FROM ") +
                           qualifiedName(table, quoteStyleOf(connection)) +
                           QStringLiteral(" WHERE 1=0"))
                              .toStdString());
    } catch (const odbc::OdbcError& error) {
        // No SELECT permission (229, 230): the catalogue still tells.
        if (error.hasNativeCode(229) || error.hasNativeCode(230))
            return fieldsFromSchema(connection, table);
        throw;
    }
    std::vector<FieldDescription> fields;
    const int count = statement.columnCount();
    for (int ordinal = 0; ordinal < count; ++ordinal) {
        const odbc::ColumnDescription column = statement.describe(ordinal);
        fields.push_back({QString::fromStdString(column.name),
                          sqlTypeName(column.sqlType, column.size), column.adoType});
    }
    return fields;
}

QString sqlTypeName(int sqlType, qulonglong columnSize) {
    // Sized types show their size; size 0 (or, for binary and character
    // types, more than SQL Server's 8000 bytes) is the "max" form.
    const auto sized = [columnSize](const char* name, qulonglong largest) {
        const QString size = columnSize == 0 || columnSize > largest ? QStringLiteral("max")
                                                                     : QString::number(columnSize);
        return QStringLiteral("%1(%2)").arg(QLatin1String(name), size);
    };
    switch (sqlType) {
        case SQL_BINARY:
            return sized("binary", 8000);
        case SQL_VARBINARY:
            return sized("varbinary", 8000);
        case SQL_LONGVARBINARY:
            return QStringLiteral("image");
        case SQL_CHAR:
            return sized("char", 8000);
        case SQL_VARCHAR:
            return sized("varchar", 8000);
        case SQL_LONGVARCHAR:
            return QStringLiteral("text");
        case SQL_WCHAR:
            return sized("nchar", 4000);
        case SQL_WVARCHAR:
            return sized("nvarchar", 4000);
        case SQL_WLONGVARCHAR:
            return QStringLiteral("ntext");
        case SQL_INTEGER:
            return QStringLiteral("int");
        case SQL_SMALLINT:
            return QStringLiteral("smallint");
        case SQL_TINYINT:
            return QStringLiteral("tinyint");
        case SQL_BIGINT:
            return QStringLiteral("bigint");
        case SQL_BIT:
            return QStringLiteral("bit");
        case SQL_REAL:
            return QStringLiteral("real");
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return QStringLiteral("float");
        case SQL_NUMERIC:
            return QStringLiteral("numeric");
        case SQL_DECIMAL:
            return QStringLiteral("decimal");
        case SQL_TYPE_DATE:
        case SQL_DATE:
            return QStringLiteral("date");
        case SQL_TYPE_TIME:
        case SQL_TIME:
            return QStringLiteral("time");
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP:
            return QStringLiteral("datetime");
        case SQL_GUID:
            return QStringLiteral("uniqueidentifier");
        default:
            return QStringLiteral("SQL type %1").arg(sqlType);
    }
}

std::unique_ptr<odbc::Connection> openTransferConnection(const LoginFields& login,
                                                         const odbc::ConnectOptions& connect) {
    odbc::ConnectOptions options = connect;
    options.queryTimeout = kTransferQueryTimeout;
    return std::make_unique<odbc::Connection>(connectionStringFor(login), options);
}

}  // namespace catalogue
