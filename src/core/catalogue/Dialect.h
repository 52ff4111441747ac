#pragma once

#include <QString>
#include <string>
#include <utility>
#include <vector>

#include "core/catalogue/TableRef.h"

namespace odbc {
class Connection;
}

namespace catalogue {

// What differs between the databases the program talks to: SQL Server (and
// any other server) and SQLite, the stand-in of the demo and the tests. Made
// once from the connection's DBMS name; every statement that depends on the
// database asks it rather than guessing from a quoting style.
class Dialect {
public:
    explicit Dialect(const std::string& dbmsName);
    static Dialect of(const odbc::Connection& connection);

    bool isSqlite() const { return sqlite_; }
    QuoteStyle quoteStyle() const { return sqlite_ ? QuoteStyle::Backticks : QuoteStyle::Brackets; }
    QString identifier(const QString& name) const { return quoteIdentifier(name, quoteStyle()); }
    QString table(const TableRef& table) const { return qualifiedName(table, quoteStyle()); }

    // A string literal, each quote doubled: N'...' on SQL Server, where a
    // plain '...' turns what its code page lacks into "?"; '...' on SQLite.
    QString literal(const QString& text) const;

    // The statement that stores a value in `table` and has the database say
    // how many bytes it stored and the key of the row: a row of two columns
    // for each row changed (SQL Server's identity value of a new row, else
    // NULL). `change` is an
    // INSERT INTO ... (...) or UPDATE ... SET ... without its values or
    // condition, `column` the binary field (quoted), `tail` the VALUES (...)
    // or WHERE ... that follows. On SQL Server the stored lengths go into a
    // table variable and are selected after the statement, because an
    // OUTPUT clause without INTO is refused on a table with a trigger for the
    // change; on SQLite, whose driver returns no rows for RETURNING, the
    // change stands alone and storedLengthQuery() reads the length back.
    // Several of them go in one batch each with its own `variable`.
    QString confirmedChange(const QString& change, const QString& column, const QString& tail,
                            const QString& variable = QStringLiteral("@stored")) const;
    // Several UPDATE ... SET ... with their WHERE ... (`changes`, each with
    // its one "?") confirmed together on SQL Server: each update's OUTPUT
    // goes into one table variable with the update's number (1, 2, ...), and
    // a single SELECT at the end answers a row (number, stored length) for
    // each row changed, in the updates' order. Fewer statements and one
    // result, where confirmedChange costs three statements and a result each.
    QString confirmedUpdates(const std::vector<std::pair<QString, QString>>& changes,
                             const QString& column) const;
    // SQLite's read-back of what `confirmedChange` stored: the length of
    // `column` and the rowid of the rows `where` names, or of the row just
    // inserted when `where` is empty.
    QString storedLengthQuery(const TableRef& table, const QString& column,
                              const QString& where) const;

    // The stored length and SHA-256 (NULL where the database cannot hash)
    // of `column` in the row whose key `confirmedChange` gave: SQL Server's
    // identity column ($IDENTITY), SQLite's rowid. `key` must be a number.
    // Without `withHash` the SHA-256 is NULL.
    QString storedByKeyQuery(const TableRef& table, const QString& column, const QString& key,
                             bool withHash = true) const;

private:
    bool sqlite_ = false;
};

}  // namespace catalogue
