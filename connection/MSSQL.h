#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "connection/LoginFields.h"
#include "connection/TableRef.h"

// Database routines shared by the windows. Each opens its own connection
// from the login as it stands and releases it before returning.
namespace MSSQL {

// The silent connection test: true when a connection opens with this login.
// Shows nothing, writes nothing, and turns every failure into false. Sets
// no time-out of its own, so the layer's default login time-out applies.
bool CanConnect(const LoginFields& login);

// Where FillTableList puts the tables it finds.
class TableListSink {
public:
    virtual ~TableListSink() = default;
    virtual void clear() = 0;
    virtual void add(const TableRef& table) = 0;
};

// A user table: type exactly "TABLE" (views and system tables are not) and
// no "SYS" anywhere in the upper-cased name.
bool IsUserTable(const QString& type, const QString& name);

// Lists the user tables of the login's database into `sink`, in the order
// the catalogue gives them. The sink is cleared only once the catalogue is
// open, so a failed login leaves its old entries. `yield` runs once for
// every table of type "TABLE". Failures throw (odbc::OdbcError).
void FillTableList(const LoginFields& login, TableListSink& sink,
                   const std::function<void()>& yield);

// The names of every field of the table, in column order. Reads the field
// descriptions only: no row is fetched.
QStringList FieldNames(const LoginFields& login, const TableRef& table);

}  // namespace MSSQL
