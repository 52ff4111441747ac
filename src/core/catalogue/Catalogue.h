#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/catalogue/LoginFields.h"
#include "core/catalogue/TableRef.h"
#include "core/odbc/Connection.h"

namespace catalogue {

// Database routines shared by the windows and quorvale-cli. Each opens its
// own connection from the login as it stands and releases it before
// returning. `connect` carries the login time-out and the default port; the
// defaults suit every real use, tests shorten or redirect them.

// The silent connection test: true when a connection opens with this login.
// Shows nothing, writes nothing, and turns every failure into false. Sets
// no time-out of its own, so the layer's default login time-out applies.
bool canConnect(const LoginFields& login, const odbc::ConnectOptions& connect = {});

// Why this login fails: every diagnostic message of the driver (or of the
// driver manager), as it gave them, one a line, each told once; nullopt when
// a connection opens. Like canConnect, shows nothing and throws nothing.
std::optional<std::string> connectError(const LoginFields& login,
                                        const odbc::ConnectOptions& connect = {});

// The lines of a driver's diagnostic text, each told once, in their order:
// the first often says only that the login failed, a later one why.
std::string distinctLines(const std::string& text);

// Where fillTableList puts the tables it finds.
class TableListSink {
public:
    virtual ~TableListSink() = default;
    virtual void clear() = 0;
    virtual void add(const TableRef& table) = 0;
};

// Gathers the tables fillTableList finds, for a caller that shows them
// later (a window's lists, filled on its own thread) or prints them.
class TableCollector : public TableListSink {
public:
    void clear() override { tables.clear(); }
    void add(const TableRef& table) override { tables.push_back(table); }
    std::vector<TableRef> tables;
};

// A user table: type exactly "TABLE" (views and system tables are not) and
// no "SYS" anywhere in the upper-cased name.
bool isUserTable(const QString& type, const QString& name);

// Lists the user tables of the login's database into `sink`, in the order
// the catalogue gives them. The sink is cleared only once the catalogue is
// open, so a failed login leaves its old entries. `yield` runs once for
// every table of type "TABLE". Failures throw (odbc::OdbcError).
void fillTableList(const LoginFields& login, TableListSink& sink,
                   const std::function<void()>& yield, const odbc::ConnectOptions& connect = {});

// Every table of type "TABLE" the catalogue of `connection` gives (only
// those whose name matches the search pattern `namePattern`, when given), in
// its order. Unlike fillTableList, no name is left out: a table named on the
// command line is the one meant, even "Systems" or "FileSystemBlobs".
std::vector<TableRef> everyTable(odbc::Connection& connection,
                                 const std::string* namePattern = nullptr);

// "schema.name", or "name" for a table without a schema.
QString shownName(const TableRef& table);

// The table meant by "name" or "schema.name" on `connection`: the one shown
// so, else the one table of that name. Throws std::runtime_error when there
// is none, or several of that name.
TableRef findTable(odbc::Connection& connection, const QString& wanted);

// findTable, and the ADO type of the table's field `field`, in one request
// where SQL Server can answer both: the catalogue is asked for the tables of
// that name and, in the same batch, the field of the table the name most
// likely means (schema.name as given, else dbo.name) is described. The type
// is empty when the table found is another one or the field could not be
// described so: the caller then checks the field itself.
struct FoundTable {
    TableRef table;
    std::optional<int> fieldAdoType;
};
FoundTable findTableWithField(odbc::Connection& connection, const QString& wanted,
                              const QString& field);

// The names of every field of the table, in column order. Reads the field
// descriptions only: no row is fetched.
QStringList fieldNames(const LoginFields& login, const TableRef& table,
                       const odbc::ConnectOptions& connect = {});

// A field of a table as its description gives it.
struct FieldDescription {
    QString name;
    QString type;     // its SQL type, as SQL Server names it (sqlTypeName)
    int adoType = 0;  // see odbc/AdoType.h
    // A field the transfers accept (ADO type 204 or 205).
    bool isBinary() const;
};

// Every field of the table, in column order; like fieldNames, no row is
// fetched.
std::vector<FieldDescription> describeFields(const LoginFields& login, const TableRef& table,
                                             const odbc::ConnectOptions& connect = {});

// The SQL Server name of an ODBC SQL type of this column size: "varbinary(100)",
// "varbinary(max)" (size 0 or beyond 8000), "image", "int", "nvarchar(50)"...;
// "SQL type N" for a type without one.
QString sqlTypeName(int sqlType, qulonglong columnSize);

// The query time-out of a transfer's connection, in seconds.
inline constexpr unsigned kTransferQueryTimeout = 5000;

// Opens the one connection a download or an upload runs on: the usual login
// time-out (a server that never answers is given up on), and a query
// time-out of kTransferQueryTimeout seconds. Throws odbc::OdbcError.
std::unique_ptr<odbc::Connection> openTransferConnection(const LoginFields& login,
                                                         const odbc::ConnectOptions& connect = {});

}  // namespace catalogue
