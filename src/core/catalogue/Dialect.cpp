#include "core/catalogue/Dialect.h"

#include "core/odbc/Connection.h"

namespace catalogue {

Dialect::Dialect(const std::string& dbmsName) : sqlite_(dbmsName == "SQLite") {}

Dialect Dialect::of(const odbc::Connection& connection) { return Dialect(connection.dbmsName()); }

QString Dialect::literal(const QString& text) const {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return (sqlite_ ? QStringLiteral("'") : QStringLiteral("N'")) + quoted + QLatin1Char('\'');
}

QString Dialect::confirmedChange(const QString& change, const QString& column, const QString& tail,
                                 const QString& variable) const {
    if (sqlite_) return change + QLatin1Char(' ') + tail;
    // "OUTPUT clause (Transact-SQL)": OUTPUT without INTO is refused on a
    // table with an enabled trigger for the action (error 334); OUTPUT INTO a
    // table variable is not. "SCOPE_IDENTITY (Transact-SQL)": the identity
    // value of the batch's last INSERT before it.
    return QStringLiteral("DECLARE ") + variable + QStringLiteral(" TABLE (n bigint); ") + change +
           QStringLiteral(" OUTPUT DATALENGTH(inserted.") + column + QStringLiteral(") INTO ") +
           variable + QLatin1Char(' ') + tail +
           QStringLiteral("; SELECT n, SCOPE_IDENTITY() FROM ") + variable + QLatin1Char(';');
}

QString Dialect::confirmedUpdates(const std::vector<std::pair<QString, QString>>& changes,
                                  const QString& column) const {
    // "OUTPUT Clause (Transact-SQL)": the OUTPUT list may hold scalar
    // expressions beside the inserted columns; INTO a table variable is
    // allowed on a table with a trigger.
    QString text = QStringLiteral("DECLARE @stored TABLE (f int, n bigint); ");
    int number = 0;
    for (const auto& [change, tail] : changes)
        text += change + QStringLiteral(" OUTPUT %1, DATALENGTH(inserted.").arg(++number) + column +
                QStringLiteral(") INTO @stored ") + tail + QStringLiteral("; ");
    return text + QStringLiteral("SELECT f, n FROM @stored ORDER BY f;");
}

QString Dialect::storedLengthQuery(const TableRef& table, const QString& column,
                                   const QString& where) const {
    return QStringLiteral("SELECT length(") + column + QStringLiteral("), rowid FROM ") +
           this->table(table) +
           (where.isEmpty() ? QStringLiteral(" WHERE rowid = last_insert_rowid()")
                            : QLatin1Char(' ') + where);
}

QString Dialect::storedByKeyQuery(const TableRef& table, const QString& column, const QString& key,
                                  bool withHash) const {
    if (sqlite_)
        return QStringLiteral("SELECT length(") + column + QStringLiteral("), NULL FROM ") +
               this->table(table) + QStringLiteral(" WHERE rowid = ") + key;
    // "SELECT - select_list (Transact-SQL)": $IDENTITY names the table's
    // identity column; "HASHBYTES (Transact-SQL)": no limit on the input
    // since SQL Server 2016.
    return QStringLiteral("SELECT DATALENGTH(") + column + QStringLiteral("), ") +
           (withHash ? QStringLiteral("HASHBYTES('SHA2_256', ") + column + QLatin1Char(')')
                     : QStringLiteral("NULL")) +
           QStringLiteral(" FROM ") + this->table(table) + QStringLiteral(" WHERE $IDENTITY = ") +
           key;
}

}  // namespace catalogue
