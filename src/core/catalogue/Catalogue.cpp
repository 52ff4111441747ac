#include "core/catalogue/Catalogue.h"

#include <algorithm>
#include <vector>

#include "core/odbc/Connection.h"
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

void fillTableList(const LoginFields& login, TableListSink& sink,
                   const std::function<void()>& yield, const odbc::ConnectOptions& connect) {
    odbc::Connection connection(connectionStringFor(login), connect);
    odbc::Statement catalogue(connection);
    catalogue.tables();
    sink.clear();
    while (catalogue.fetch()) {
        // Read in column order: some drivers give columns only forwards.
        const auto text = [&](int ordinal) {
            return QString::fromStdString(catalogue.text(ordinal).value_or(""));
        };
        const QString schema = text(odbc::tables_column::Schema);
        const QString name = text(odbc::tables_column::Name);
        const QString type = text(odbc::tables_column::Type);
        if (type != QLatin1String("TABLE")) continue;
        if (yield) yield();
        if (isUserTable(type, name)) sink.add(TableRef{schema, name});
    }
}

QStringList fieldNames(const LoginFields& login, const TableRef& table,
                       const odbc::ConnectOptions& connect) {
    odbc::Connection connection(connectionStringFor(login), connect);
    odbc::Statement statement(connection);
    // Describing needs no rows: a server would otherwise start sending the
    // whole table.
    statement.execute((QStringLiteral("SELECT * FROM ") +
                       qualifiedName(table, quoteStyleOf(connection)) +
                       QStringLiteral(" WHERE 1=0"))
                          .toStdString());
    QStringList names;
    const int count = statement.columnCount();
    for (int ordinal = 0; ordinal < count; ++ordinal)
        names << QString::fromStdString(statement.describe(ordinal).name);
    return names;
}

std::unique_ptr<odbc::Connection> openTransferConnection(const LoginFields& login,
                                                         const odbc::ConnectOptions& connect) {
    odbc::ConnectOptions options = connect;
    options.queryTimeout = kTransferQueryTimeout;
    return std::make_unique<odbc::Connection>(connectionStringFor(login), options);
}

}  // namespace catalogue
