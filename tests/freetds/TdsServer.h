#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/catalogue/LoginFields.h"
#include "core/catalogue/TableRef.h"

struct sqlite3;

// The loopback TDS test server (tests/fixtures/tds_server.py), started by
// the constructor and killed by the destructor. Its data is a SQLite file in
// a temporary folder, set up and read back here with SQLite's own library;
// everything it received is read back from its log.
class TdsServer {
public:
    // StallResult: a statement that matches `stallOn` (a regular expression)
    // sends its first row, then waits until it is cancelled; StallReply:
    // such a statement is answered with nothing at all until it is cancelled.
    // ShortValues: the first value of a result is announced whole and sent in
    // part, then the connection closes.
    enum class Mode { Normal, Silent, CloseAtOnce, StallResult, StallReply, ShortValues };

    static inline const QString kUser = QStringLiteral("quorvale");
    // Holds characters a connection string has to protect (";", "{", "=").
    static inline const QString kPassword = QStringLiteral("S3cr;t{=x");
    static inline const QString kDatabase = QStringLiteral("Sales");

    // `extraArguments` go to the server as they are (e.g. "--login",
    // "name:password" for a login besides the owner).
    explicit TdsServer(Mode mode = Mode::Normal, const QString& password = kPassword,
                       const QString& stallOn = QString(), const QStringList& extraArguments = {});
    ~TdsServer();
    TdsServer(const TdsServer&) = delete;
    TdsServer& operator=(const TdsServer&) = delete;

    // Empty when the server started; else what went wrong (with its output).
    const QString& startError() const { return startError_; }
    int port() const { return port_; }
    qint64 processId() const { return process_.processId(); }
    // The network form (server and port), with the server's user and password.
    // Connection strings built from it go to this server through FreeTDS.
    catalogue::LoginFields login() const;

    // A table, view or system table as sp_tables reports it ("TABLE", "VIEW",
    // "SYSTEM TABLE"); columns as (name, SQL Server type), e.g.
    // {"data", "varbinary(max)"}.
    void createTable(const catalogue::TableRef& table,
                     const std::vector<std::pair<QString, QString>>& columns,
                     const QString& type = QStringLiteral("TABLE"));
    // A row with one column set, the others NULL; nullopt stores NULL.
    void insert(const catalogue::TableRef& table, const QString& column,
                const std::optional<QByteArray>& value);
    // The values of one column in the order the rows were added.
    std::vector<std::optional<QByteArray>> values(const catalogue::TableRef& table,
                                                  const QString& column);
    // Runs SQL on the SQLite file itself (triggers, checks).
    void execSqlite(const std::string& sql);
    // The SQLite table that holds a table's rows.
    std::string storageOf(const catalogue::TableRef& table);

    // Every record of the log, in order of arrival.
    std::vector<QJsonObject> records() const;
    // The records of one event ("login", "batch", "rpc", ...).
    std::vector<QJsonObject> records(const QString& event) const;
    // The text of every SQL batch received, in order.
    QStringList batches() const;

private:
    std::string columnStorage(const catalogue::TableRef& table, const QString& column);

    QTemporaryDir dir_;
    QString databaseFile_;
    QString logFile_;
    QProcess process_;
    QString password_;
    QString startError_;
    int port_ = 0;
    sqlite3* db_ = nullptr;
};
