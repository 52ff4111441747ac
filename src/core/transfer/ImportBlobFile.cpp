#include "core/transfer/ImportBlobFile.h"

#include <sqlext.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/odbc/AdoType.h"
#include "core/odbc/Connection.h"
#include "core/odbc/OdbcError.h"
#include "core/odbc/Statement.h"
#include "core/platform/FileError.h"
#include "core/platform/FileSystem.h"
#include "core/platform/StopToken.h"
#include "core/transfer/Faults.h"

namespace transfer {

void checkFieldIsBinary(odbc::Connection& connection, const catalogue::TableRef& table,
                        const QString& field) {
    odbc::Statement statement(connection);
    try {
        statement.execute(
            (catalogue::selectFieldQuery(table, field, catalogue::quoteStyleOf(connection)) +
             QStringLiteral(" WHERE 1=0"))
                .toStdString());
    } catch (const odbc::OdbcError& error) {
        // A login that may add rows but not read them cannot describe the
        // field this way; the server checks the value's type when it is sent.
        if (error.hasNativeCode(229) || error.hasNativeCode(230)) return;
        throw;
    }
    const int type = statement.describe(0).adoType;
    if (!odbc::isBlobType(type)) throw NotABlobField(type);
}

bool importBlobFile(odbc::Connection& connection, const ImportRequest& request, const QString& path,
                    platform::Progress& progress) {
    return importBlobFile(connection, request, QFile::encodeName(path), progress);
}

bool importBlobFile(odbc::Connection& connection, const ImportRequest& request,
                    const QByteArray& path, platform::Progress& progress) {
    ImportRun run(connection, request.table, request.field, FieldCheck::Check, request.options);
    return run.store(path, progress, request.stop);
}

CommitUncertain::CommitUncertain(const std::string& driverMessage, std::optional<std::string> key)
    : std::runtime_error(driverMessage), key(std::move(key)) {}

ConfirmationRefused::ConfirmationRefused(const std::string& serverMessage)
    : std::runtime_error(kConfirmationRefused.toStdString() + "\r\r" + serverMessage) {}

QString updateKeyOf(const QByteArray& path) {
    return QFileInfo(QFile::decodeName(path)).completeBaseName();
}

ImportRun::ImportRun(odbc::Connection& connection, const catalogue::TableRef& table,
                     const QString& field, FieldCheck fieldCheck, const ImportOptions& options)
    : connection_(connection),
      dialect_(catalogue::Dialect::of(connection)),
      options_(options),
      insert_(connection),
      large_(connection, table, field, options.largeValues) {
    if (fieldCheck == FieldCheck::Check) checkFieldIsBinary(connection, table, field);
    // The database says how many bytes it stored, and the file counts as
    // stored only then (see Dialect::confirmedChange): SQL Server answers
    // the statement with the stored length, SQLite when the new row is read
    // back in the same transaction.
    qualified_ = dialect_.table(table);
    column_ = dialect_.identifier(field);
    table_ = table;
    prepareInsert();
    if (!options_.manifest.isEmpty())
        manifest_ = std::make_unique<ManifestWriter>(options_.manifest);
    connection_.beginTransaction();
}

ImportRun::~ImportRun() {
    readBack_.reset();
    connection_.rollback();  // nothing is pending after a confirmed file
}

void ImportRun::prepareInsert() {
    const QString insert = QStringLiteral("INSERT INTO ") + qualified_ + QStringLiteral(" (") +
                           column_ + QLatin1Char(')');
    // One statement for the run; autocommit stays off for the run, so each
    // file costs the INSERT and its commit. SQLite compiles the INSERT once;
    // a server gets it whole each time, as one request (FreeTDS would
    // prepare a prepared statement anew for every file).
    insertText_ = storeStatement(insert, QStringLiteral("VALUES (?)")).toStdString();
    if (!dialect_.isSqlite()) return;
    insert_.prepare(insertText_);
    if (readBack_) return;
    readBack_.emplace(connection_);
    readBack_->prepare(dialect_.storedLengthQuery(table_, column_, QString()).toStdString());
}

void ImportRun::storeUnconfirmed() {
    options_.unconfirmed = true;
    prepareInsert();
}

QString ImportRun::storeStatement(const QString& change, const QString& tail,
                                  const QString& variable) const {
    if (!options_.unconfirmed) return dialect_.confirmedChange(change, column_, tail, variable);
    // Without the confirmation the database is asked only how many rows the
    // statement changed, which takes no SELECT permission.
    if (dialect_.isSqlite()) return change + QLatin1Char(' ') + tail;
    return change + QLatin1Char(' ') + tail + QStringLiteral("; SELECT @@ROWCOUNT;");
}

void ImportRun::recordStored(const QByteArray& path, std::int64_t length, const QByteArray& sha256,
                             bool update) {
    ++filesStored_;
    if (manifest_)
        manifest_->add({path, length, sha256,
                        update ? updateKeyOf(path).toUtf8() : QByteArray::number(filesStored_)});
}

void ImportRun::continueFrom(ImportRun& previous) {
    manifest_ = std::move(previous.manifest_);
    filesStored_ = previous.filesStored_;
}

platform::ReadOnlyFile openToStore(const QByteArray& path, const WalkedFiles* walked) {
    if (walked)
        if (const auto found = walked->constFind(path); found != walked->cend())
            return platform::ReadOnlyFile(path, *found);
    return platform::ReadOnlyFile(path);
}

void ImportRun::finish() {
    if (manifest_) manifest_->finish();
}

bool ImportRun::store(const QByteArray& path, platform::Progress& progress,
                      const platform::StopToken* stop) {
    return isStored(put(path, progress, stop));
}

StoreOutcome ImportRun::put(const QByteArray& path, platform::Progress& progress,
                            const platform::StopToken* stop, const QString& storedName) {
    if (stop) stop->throwIfStopped();
    const platform::ReadOnlyFile file = openToStore(path, options_.walked.get());
    const std::int64_t length = file.regularFileLength(kNotARegularFile);
    if (length == 0) return StoreOutcome::Empty;
    if (length > kLargestFile) throw platform::FileError(kFileTooLarge + file.path());
    if (!options_.unconfirmed && large_.takes(length))
        return putLarge(file, path, length, progress, stop, storedName);

    // The file's one transaction: whatever ends it early rolls it back.
    odbc::Transaction transaction(connection_);
    const Sent sent = send(file, length, path, progress, stop, storedName);
    if (!isStored(sent.outcome)) return sent.outcome;  // an update's rows decided
    if (stop) stop->throwIfStopped();                  // the last chance before the row is kept
    commit(transaction);
    const bool update =
        sent.outcome == StoreOutcome::Updated || sent.outcome == StoreOutcome::UpdatedUnconfirmed;
    recordStored(path, length, sent.sha256, update);
    return sent.outcome;
}

void ImportRun::commit(odbc::Transaction& transaction) {
    try {
        transaction.commit();
    } catch (const odbc::OdbcError& error) {
        // The COMMIT may have been done before the connection went: only the
        // database can tell, once logged in again.
        // Any fault but a plain refusal leaves the COMMIT's fate open (a
        // fail-over's transient error can come with it).
        if (faultOf(error).kind != FaultKind::Other) throw CommitUncertain(error.what(), lastKey_);
        throw;
    }
}

std::pair<QString, QString> ImportRun::optionsChange(const QByteArray& path,
                                                     const QString& storedName) const {
    const bool withName = !options_.storeNameIn.isEmpty();
    const QString nameColumn = withName ? dialect_.identifier(options_.storeNameIn) : QString();
    const QString name = dialect_.literal(
        storedName.isEmpty() ? QFileInfo(QFile::decodeName(path)).fileName() : storedName);
    if (!options_.updateBy.isEmpty())
        return {QStringLiteral("UPDATE ") + qualified_ + QStringLiteral(" SET ") + column_ +
                    QStringLiteral(" = ?") +
                    (withName ? QStringLiteral(", ") + nameColumn + QStringLiteral(" = ") + name
                              : QString()),
                QStringLiteral("WHERE ") + dialect_.identifier(options_.updateBy) +
                    QStringLiteral(" = ") + dialect_.literal(updateKeyOf(path))};
    return {QStringLiteral("INSERT INTO ") + qualified_ + QStringLiteral(" (") + column_ +
                QStringLiteral(", ") + nameColumn + QLatin1Char(')'),
            QStringLiteral("VALUES (?, ") + name + QLatin1Char(')')};
}

QString ImportRun::optionsStatement(const QByteArray& path, const QString& storedName,
                                    QString& where, const QString& variable) const {
    const auto [change, tail] = optionsChange(path, storedName);
    if (!options_.updateBy.isEmpty()) where = tail;
    return storeStatement(change, tail, variable);
}

void ImportRun::throwRefusal(const odbc::OdbcError& error) const {
    // The login may add rows but not read them ("OUTPUT clause
    // (Transact-SQL)", Permissions: OUTPUT needs SELECT on what it reads).
    // 229 is any permission denied: only a refused SELECT is about reading
    // back.
    if (!options_.unconfirmed && (error.hasNativeCode(229) || error.hasNativeCode(230)) &&
        std::string(error.what()).find("SELECT permission") != std::string::npos)
        throw ConfirmationRefused(error.what());
    throw error;
}

void ImportRun::checkStoredLength(const std::vector<std::string>& storedLengths,
                                  std::int64_t length, const std::string& shownPath) {
    if (storedLengths.size() == 1 && storedLengths.front() == std::to_string(length)) return;
    throw odbc::OdbcError(
        QString(kNotConfirmed)
            .arg(storedLengths.size() == 1 ? QString::fromStdString(storedLengths.front())
                                           : QStringLiteral("no"),
                 QString::number(length), QString::fromStdString(shownPath))
            .toStdString(),
        "", 0);
}

ImportRun::Sent ImportRun::send(const platform::ReadOnlyFile& file, std::int64_t length,
                                const QByteArray& path, platform::Progress& progress,
                                const platform::StopToken* stop, const QString& storedName) {
    const auto checkStop = [stop] {
        if (stop) stop->throwIfStopped();
    };
    const std::int64_t leading = length % kImportBlockSize;
    const std::int64_t blocks = length / kImportBlockSize;
    if (buffer_.empty()) buffer_.resize(static_cast<std::size_t>(kImportBlockSize));
    bool barStarted = false;
    auto startBar = [&] {
        progress.setMaximum(1);
        if (blocks > 1) progress.setMaximum(static_cast<double>(blocks));
        progress.setMinimum(0);
        progress.setValue(0);
        barStarted = true;
    };
    auto changed = [&] { return platform::FileError(kFileChanged + file.path()); };

    std::optional<Sha256> hash;
    if (manifest_) hash.emplace();  // the manifest lists each file's SHA-256
    // Every piece is read in full; a file that ends early has shrunk since
    // its length was taken, and the statement is cancelled.
    std::int64_t read = 0;
    auto nextPiece = [&]() -> std::span<const char> {
        const bool isLeading = read == 0 && leading > 0;
        if (!isLeading && !barStarted) startBar();
        checkStop();
        const auto wanted = static_cast<std::size_t>(isLeading ? leading : kImportBlockSize);
        if (file.read(buffer_.data(), wanted) != wanted) throw changed();
        read += static_cast<std::int64_t>(wanted);
        const std::span<const char> piece(buffer_.data(), wanted);
        if (hash) hash->add(piece);
        return piece;
    };
    auto afterPiece = [&](std::int64_t sent) {
        if (sent == leading) {
            startBar();
        } else {
            progress.yield();
            progress.setValue(static_cast<double>((sent - leading) / kImportBlockSize));
            progress.yield();
        }
        // The last piece went out but the row is not stored yet: a file that
        // has grown meanwhile is refused too.
        char extra = 0;
        if (sent == length && file.read(&extra, 1) != 0) throw changed();
        checkStop();  // the last chance before the row is stored
    };

    // With options the statement is made for the file: its key and name
    // stand in it.
    const bool update = !options_.updateBy.isEmpty();
    const bool withOptions = update || !options_.storeNameIn.isEmpty();
    QString where;  // the rows an update changes
    const std::string optionsText =
        withOptions ? optionsStatement(path, storedName, where).toStdString() : std::string();
    const std::string& statementText = withOptions ? optionsText : insertText_;
    const bool prepared = dialect_.isSqlite() && !withOptions;

    // The stored length of each row the statement changed, as the database
    // says it; for an unconfirmed store, the rows it changed.
    std::vector<std::string> storedLengths;
    lastKey_.reset();
    // A row of the confirmation: the stored length, then the row's key.
    const auto keepStored = [&](odbc::Statement& row) {
        storedLengths.push_back(row.text(0).value_or(""));
        lastKey_ = row.text(1);
    };
    qint64 rowsChanged = 0;
    try {
        if (prepared)
            insert_.executePreparedWithStreamedParameter(length, SQL_LONGVARBINARY, nextPiece,
                                                         afterPiece);
        else
            insert_.executeDirectWithStreamedParameter(statementText, length, SQL_LONGVARBINARY,
                                                       nextPiece, afterPiece);
        if (dialect_.isSqlite()) {
            rowsChanged = insert_.rowCount();
            insert_.closeCursor();  // SQLite's statements have nothing left to read
            if (!options_.unconfirmed) {
                if (update) {
                    odbc::Statement readBack(connection_);
                    readBack.execute(
                        dialect_.storedLengthQuery(table_, column_, where).toStdString());
                    while (readBack.fetch()) keepStored(readBack);
                    readBack.closeCursor();
                } else {
                    readBack_->executePrepared();
                    while (readBack_->fetch()) keepStored(*readBack_);
                    readBack_->closeCursor();
                }
            }
        } else {
            // Every result of the answer is read to its end: an error after
            // the rows (a trigger's) fails the file like any other.
            if (insert_.nextResultWithColumns())
                while (insert_.fetch()) {
                    if (options_.unconfirmed)
                        storedLengths.push_back(insert_.text(0).value_or(""));
                    else
                        keepStored(insert_);
                }
            insert_.finishResults();
            if (options_.unconfirmed && !storedLengths.empty())
                rowsChanged = QString::fromStdString(storedLengths.front()).toLongLong();
        }
    } catch (const odbc::OdbcError& error) {
        throwRefusal(error);
    }
    if (options_.unconfirmed) {
        if (update && rowsChanged != 1)
            return {rowsChanged == 0 ? StoreOutcome::NoMatchingRow : StoreOutcome::SeveralRows, {}};
    } else {
        if (update && storedLengths.size() != 1)
            return {storedLengths.empty() ? StoreOutcome::NoMatchingRow : StoreOutcome::SeveralRows,
                    {}};
        checkStoredLength(storedLengths, length, file.path());
    }
    const QByteArray sha256 = hash ? hash->hex() : QByteArray();
    if (options_.unconfirmed)
        return {update ? StoreOutcome::UpdatedUnconfirmed : StoreOutcome::StoredUnconfirmed,
                sha256};
    return {update ? StoreOutcome::Updated : StoreOutcome::Stored, sha256};
}

StoreOutcome ImportRun::putLarge(const platform::ReadOnlyFile& file, const QByteArray& path,
                                 std::int64_t length, platform::Progress& progress,
                                 const platform::StopToken* stop, const QString& storedName) {
    // The statement of put() with 0x for the value: the chunks follow it.
    const bool update = !options_.updateBy.isEmpty();
    QString change =
        update ? QStringLiteral("UPDATE ") + qualified_ + QStringLiteral(" SET ") + column_ +
                     QStringLiteral(" = 0x")
               : QStringLiteral("INSERT INTO ") + qualified_ + QStringLiteral(" (") + column_;
    QString tail = update ? QStringLiteral("WHERE ") + dialect_.identifier(options_.updateBy) +
                                QStringLiteral(" = ") + dialect_.literal(updateKeyOf(path))
                          : QStringLiteral("VALUES (0x");
    if (!options_.storeNameIn.isEmpty()) {
        const QString nameColumn = dialect_.identifier(options_.storeNameIn);
        const QString name = dialect_.literal(
            storedName.isEmpty() ? QFileInfo(QFile::decodeName(path)).fileName() : storedName);
        if (update)
            change += QStringLiteral(", ") + nameColumn + QStringLiteral(" = ") + name;
        else
            change += QStringLiteral(", ") + nameColumn, tail += QStringLiteral(", ") + name;
    }
    if (!update) change += QLatin1Char(')'), tail += QLatin1Char(')');

    odbc::Transaction transaction(connection_);
    lastKey_.reset();
    const LargeValueWriter::Stored stored =
        large_.store(change, tail, file, length, progress, stop);
    if (stored.rows != 1) {
        if (update)
            return stored.rows == 0 ? StoreOutcome::NoMatchingRow : StoreOutcome::SeveralRows;
        throw odbc::OdbcError(QString(kNotConfirmed)
                                  .arg(QStringLiteral("no"), QString::number(length),
                                       QString::fromStdString(file.path()))
                                  .toStdString(),
                              "", 0);
    }
    lastKey_ = stored.key;
    if (stop) stop->throwIfStopped();  // the last chance before the row is kept
    try {
        transaction.commit();
    } catch (const odbc::OdbcError& error) {
        if (faultOf(error).kind != FaultKind::Other) throw CommitUncertain(error.what(), lastKey_);
        throw;
    }
    recordStored(path, length, manifest_ ? stored.sha256 : QByteArray(), update);
    return update ? StoreOutcome::Updated : StoreOutcome::Stored;
}

}  // namespace transfer
