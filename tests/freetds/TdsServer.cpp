/*
 * Runs a scripted TDS server under Python as a child process and gives tests three ways to work
 * with it: a login pointing at it, direct access to the SQLite file it serves data from, and the
 * JSON-lines log of what it received. The constructor passes the mode, credentials and file paths
 * as arguments, waits for a "READY <port>" line, and then opens the same database file. Any
 * failure is left in startError_ rather than thrown, so callers check it before anything else.
 * Tables are registered under their logical schema and name in tds_objects and tds_columns, but
 * stored under generated names that insert and values look up again each time.
 */
#include "freetds/TdsServer.h"

#include <sqlite3.h>

#include <QFile>
#include <QJsonDocument>
#include <stdexcept>

namespace {

// How long the server may take to start (python's start-up on a busy machine).
constexpr int kStartMilliseconds = 20000;

// The word given to --mode; Normal breaks out of the switch, so it and any value not listed both
// yield "normal".
const char* modeName(TdsServer::Mode mode) {
    switch (mode) {
        case TdsServer::Mode::Silent:
            return "silent";
        case TdsServer::Mode::CloseAtOnce:
            return "close";
        case TdsServer::Mode::StallResult:
            return "stall-result";
        case TdsServer::Mode::StallReply:
            return "stall-reply";
        case TdsServer::Mode::ShortValues:
            return "short-values";
        case TdsServer::Mode::Normal:
            break;
    }
    return "normal";
}

// A prepared SQLite statement, finalized when it goes out of scope.
class Query {
public:
    // A length of -1 lets SQLite read the statement up to its terminating NUL; on failure the
    // exception carries both the SQL and SQLite's message.
    Query(sqlite3* db, const std::string& sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
    }
    ~Query() { sqlite3_finalize(stmt_); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the UTF-8 buffer is
    // destroyed when this returns.
    Query& bind(int index, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(stmt_, index, utf8.constData(), static_cast<int>(utf8.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Query& bind(int index, long long number) {
        sqlite3_bind_int64(stmt_, index, number);
        return *this;
    }
    // An empty optional binds SQL NULL, which stays distinct from an empty blob.
    Query& bind(int index, const std::optional<QByteArray>& bytes) {
        if (!bytes)
            sqlite3_bind_null(stmt_, index);
        else
            sqlite3_bind_blob64(stmt_, index, bytes->constData(),
                                static_cast<sqlite3_uint64>(bytes->size()), SQLITE_TRANSIENT);
        return *this;
    }
    // True while there is a row.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw std::runtime_error(sqlite3_errmsg(db_));
    }
    long long number(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) const {
        const auto* text = sqlite3_column_text(stmt_, column);
        // A NULL column yields an empty string, so callers cannot tell it apart from an empty
        // text.
        return text ? reinterpret_cast<const char*>(text) : "";
    }
    std::optional<QByteArray> bytes(int column) const {
        // The type is checked before the blob is read, so NULL comes back as nullopt while an
        // empty blob becomes an empty QByteArray.
        if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
        const void* data = sqlite3_column_blob(stmt_, column);
        const int size = sqlite3_column_bytes(stmt_, column);
        return QByteArray(static_cast<const char*>(data), size);
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Applied only to generated names such as "t3" or "c1", which never contain a quote.
std::string quoted(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

TdsServer::TdsServer(Mode mode, const QString& password, const QString& stallOn,
                     const QStringList& extraArguments)
    : password_(password) {
    // Both files live in the object's temporary folder, so each server gets its own database and
    // log.
    databaseFile_ = dir_.filePath(QStringLiteral("server.sqlite"));
    logFile_ = dir_.filePath(QStringLiteral("received.jsonl"));
    process_.setProgram(QStringLiteral(TEST_PYTHON3));
    process_.setArguments(
        {QStringLiteral(TEST_TDS_SERVER_SCRIPT), QStringLiteral("--database-file"), databaseFile_,
         QStringLiteral("--log"), logFile_, QStringLiteral("--mode"),
         QString::fromLatin1(modeName(mode)), QStringLiteral("--user"), kUser,
         QStringLiteral("--password"), password_, QStringLiteral("--database"), kDatabase});
    if (!stallOn.isEmpty())
        process_.setArguments(process_.arguments() << QStringLiteral("--stall-on") << stallOn);
    // Extra arguments go last, after the fixed ones and any --stall-on.
    process_.setArguments(process_.arguments() + extraArguments);
    // Keeping the channels separate stops standard error from mixing into the READY line, and lets
    // the error text be read out on its own.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start();
    // Standard input stays open: the server ends when it closes, so it
    // cannot outlive this process even if the destructor never runs.
    if (!process_.waitForStarted(kStartMilliseconds)) {
        startError_ = QStringLiteral("the server did not start: ") + process_.errorString();
        return;
    }
    QByteArray line;
    // A read may deliver only part of a line, so chunks are added until the newline arrives, with
    // each wait bounded by the start time.
    while (!line.endsWith('\n')) {
        if (!process_.waitForReadyRead(kStartMilliseconds)) {
            startError_ = QStringLiteral("the server never said it was ready: ") +
                          QString::fromUtf8(process_.readAllStandardError());
            return;
        }
        line += process_.readLine();
    }
    const QList<QByteArray> words = line.trimmed().split(' ');
    // Exactly two words are accepted: "READY 51234" gives port 51234, while "READY 0" or any extra
    // word sets the start error.
    if (words.size() != 2 || words[0] != "READY" || words[1].toInt() <= 0) {
        startError_ = QStringLiteral("unexpected first line: ") + QString::fromUtf8(line);
        return;
    }
    port_ = words[1].toInt();
    if (sqlite3_open(QFile::encodeName(databaseFile_).constData(), &db_) != SQLITE_OK) {
        startError_ = QStringLiteral("cannot open the server's database");
        return;
    }
    // The server process writes to the same file, so locked reads and writes wait up to ten
    // seconds instead of failing with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 10000);
}

TdsServer::~TdsServer() {
    // The database is closed before the server is killed; db_ is null when starting failed before
    // the open.
    if (db_) sqlite3_close(db_);
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(10000);
    }
}

// The port is 0 when starting failed before the READY line was read.
catalogue::LoginFields TdsServer::login() const {
    return {
        QStringLiteral("127.0.0.1"), QString::number(port_), kUser, password_, kDatabase, false};
}

void TdsServer::execSqlite(const std::string& sql) {
    char* message = nullptr;
    // SQLite allocates the message, so it is copied and then freed before the throw; "?" stands in
    // when no message was given.
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "?";
        sqlite3_free(message);
        throw std::runtime_error(sql + ": " + text);
    }
}

// Each pair is a column name and a type; the types are recorded only in tds_columns, while the
// SQLite table's columns carry no types.
void TdsServer::createTable(const catalogue::TableRef& table,
                            const std::vector<std::pair<QString, QString>>& columns,
                            const QString& type) {
    const QString schema = table.schema.isEmpty() ? QStringLiteral("dbo") : table.schema;
    long long id = 0;
    {
        // The next id is one more than the largest so far, or 1 for an empty catalog: with ids 1
        // and 2 present, the table gets id 3 and storage "t3".
        Query count(db_, "SELECT COALESCE(MAX(id), 0) + 1 FROM tds_objects");
        count.step();
        id = count.number(0);
    }
    const std::string storage = "t" + std::to_string(id);
    Query(db_,
          "INSERT INTO tds_objects (id, schema_name, name, type, storage) VALUES (?, ?, ?, ?, ?)")
        .bind(1, id)
        .bind(2, schema)
        .bind(3, table.name)
        .bind(4, type)
        .bind(5, QString::fromStdString(storage))
        .step();
    // For three columns this becomes "\"c1\", \"c2\", \"c3\"", with storage names numbered from 1
    // in column order.
    std::string definition;
    for (size_t i = 0; i < columns.size(); ++i) {
        const std::string column = "c" + std::to_string(i + 1);
        Query(db_,
              "INSERT INTO tds_columns (object_id, ordinal, name, type, storage) VALUES (?, ?, ?, "
              "?, ?)")
            .bind(1, id)
            .bind(2, static_cast<long long>(i + 1))
            .bind(3, columns[i].first)
            .bind(4, columns[i].second)
            .bind(5, QString::fromStdString(column))
            .step();
        definition += (i ? ", " : "") + quoted(column);
    }
    execSqlite("CREATE TABLE " + quoted(storage) + " (" + definition + ")");
}

// An empty schema means dbo, as in createTable; an unknown table throws, and when names repeat,
// the first row found wins.
std::string TdsServer::storageOf(const catalogue::TableRef& table) {
    const QString schema = table.schema.isEmpty() ? QStringLiteral("dbo") : table.schema;
    Query find(db_, "SELECT storage FROM tds_objects WHERE schema_name = ? AND name = ?");
    find.bind(1, schema).bind(2, table.name);
    if (!find.step()) throw std::runtime_error("no such table: " + table.name.toStdString());
    return find.text(0);
}

std::string TdsServer::columnStorage(const catalogue::TableRef& table, const QString& column) {
    const QString schema = table.schema.isEmpty() ? QStringLiteral("dbo") : table.schema;
    Query find(db_,
               "SELECT c.storage FROM tds_columns c JOIN tds_objects o ON o.id = c.object_id "
               "WHERE o.schema_name = ? AND o.name = ? AND c.name = ?");
    find.bind(1, schema).bind(2, table.name).bind(3, column);
    if (!find.step()) throw std::runtime_error("no such column: " + column.toStdString());
    return find.text(0);
}

void TdsServer::insert(const catalogue::TableRef& table, const QString& column,
                       const std::optional<QByteArray>& value) {
    // Both names are resolved through the catalog first, so an unknown table or column throws
    // before any insert runs; a nullopt value is stored as NULL.
    const std::string sql = "INSERT INTO " + quoted(storageOf(table)) + " (" +
                            quoted(columnStorage(table, column)) + ") VALUES (?)";
    Query(db_, sql).bind(1, value).step();
}

std::vector<std::optional<QByteArray>> TdsServer::values(const catalogue::TableRef& table,
                                                         const QString& column) {
    // Rows come back in rowid order, which is the order they were inserted.
    const std::string sql = "SELECT " + quoted(columnStorage(table, column)) + " FROM " +
                            quoted(storageOf(table)) + " ORDER BY rowid";
    Query read(db_, sql);
    std::vector<std::optional<QByteArray>> result;
    while (read.step()) result.push_back(read.bytes(0));
    return result;
}

// The whole log is read again on each call; before the server has written anything the file is
// missing, and the result is empty.
std::vector<QJsonObject> TdsServer::records() const {
    QFile file(logFile_);
    std::vector<QJsonObject> result;
    if (!file.open(QIODevice::ReadOnly)) return result;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        // Blank lines are skipped; a line that is not valid JSON becomes an empty object.
        if (!line.isEmpty()) result.push_back(QJsonDocument::fromJson(line).object());
    }
    return result;
}

// Keeps the records whose "event" field equals the given name, in log order.
std::vector<QJsonObject> TdsServer::records(const QString& event) const {
    std::vector<QJsonObject> result;
    for (const QJsonObject& record : records())
        if (record.value(QStringLiteral("event")).toString() == event) result.push_back(record);
    return result;
}

// The SQL text of each "batch" event, in the order the server received them.
QStringList TdsServer::batches() const {
    QStringList result;
    for (const QJsonObject& record : records(QStringLiteral("batch")))
        result << record.value(QStringLiteral("sql")).toString();
    return result;
}
