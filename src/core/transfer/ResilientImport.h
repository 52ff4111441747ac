#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "core/catalogue/TableRef.h"
#include "core/transfer/ImportBatch.h"
#include "core/transfer/ImportBlobFile.h"

namespace odbc {
class Connection;
}
namespace platform {
class Progress;
class StopToken;
}  // namespace platform

namespace transfer {

// Thrown for a file whose COMMIT was on its way when the connection was lost
// and that the database could not settle (the table has no key the store
// gave back): it may or may not be stored. It is not sent again, so that
// nothing is stored twice. What() names no file: the caller does.
class StoreUncertain : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
inline const QString kStoreUncertain = QStringLiteral(
    "The connection was lost while the file's commit was on its way, and the table has no "
    "identity key to look it up by: the file may or may not be stored. It was not sent again.");

// Thrown when the connection was lost and logging in again failed: the run
// cannot go on. What() is kRunBroken and the driver's message.
class RunBroken : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
inline const QString kRunBroken =
    QStringLiteral("The connection was lost and logging in again failed: ");
// When the connection was lost once more than a run logs in again (%1 the
// times): an upload's and a download's words alike.
inline const QString kLostTooOften =
    QStringLiteral("The connection was lost %1 times; the run stops here.");

// What the files given to ResilientImport::add() became, counted as each is
// told to its FileDone (a file that failed is counted by the caller, who
// hears its error).
struct ImportResult {
    qint64 stored = 0;       // stored or updated, unconfirmed ones among them
    qint64 unconfirmed = 0;  // stored or updated without the confirmation
    qint64 empty = 0;        // empty files: nothing stored
    qint64 noMatchingRow = 0;
    qint64 severalRows = 0;
    int retries = 0;     // files sent again after a transient error
    int reconnects = 0;  // logins after a lost connection
};

// An upload that survives what a busy server and a broken network do: a
// file that meets a deadlock, a lock time-out or a transient error is rolled
// back and sent again after a pause; when the connection is lost the run
// logs in again and goes on; a file whose COMMIT was lost on its way is
// looked up by the key the database gave before the COMMIT — found whole, it
// counts as stored; not found, it is sent again; without a key it is
// reported, never sent twice. An update is sent again (it is the same
// either way). Each such event is told to `notice` as a line for the user.
class ResilientImport {
public:
    using Connect = std::function<std::unique_ptr<odbc::Connection>()>;
    using Notice = std::function<void(const QString&)>;

    // `connection` is the run's first, made by `connect` (see connectTrying).
    // The field is checked, and the statement prepared, once for the run.
    ResilientImport(Connect connect, std::shared_ptr<odbc::Connection> connection,
                    const ImportRequest& request, Notice notice);
    ~ResilientImport();

    // ImportRun::put, for the `number`th file of the run (for the notices).
    StoreOutcome put(const QByteArray& path, qint64 number, platform::Progress& progress,
                     const QString& storedName = QString());

    // What became of a file given to add(): its outcome, or its error.
    using FileDone =
        std::function<void(const QByteArray& path, StoreOutcome outcome, std::exception_ptr error)>;
    // put() for a run of many files: a small file waits for the next batch
    // (see ImportBatch), a large one goes alone. Each file's fate goes to
    // `done` once settled, in the order the files came: a batched file's
    // after its batch's COMMIT. When a batch fails, its files go again one
    // by one, so a bad file costs only itself. An error that ends the run
    // (platform::Stopped, RunBroken, ConfirmationRefused) goes to `done`
    // with its file (a batch's first); the files still waiting are dropped
    // unsent, and the run takes no more (ended()).
    void add(const QByteArray& path, qint64 number, platform::Progress& progress,
             const FileDone& done, const QString& storedName = QString());
    // Sends the files waiting for a batch: after the last add().
    void flush(platform::Progress& progress, const FileDone& done);
    bool ended() const { return ended_; }
    // From now on files are stored without the confirmation; a run that
    // ended on ConfirmationRefused takes files again.
    void storeUnconfirmed();
    void finish();

    // The counts so far.
    ImportResult result() const;

private:
    void reconnect();
    void freshConnection();
    // True when the row of `key` holds the file whole; false when there is
    // no such row (the COMMIT did not happen).
    bool storedWhole(const std::string& key, const QByteArray& path);
    // put() for one file given to add().
    void putOne(const BatchFile& file, platform::Progress& progress, const FileDone& done);
    // True when the batch is settled: committed, or found by key after its
    // COMMIT's answer was lost; false when its files must go one by one.
    bool sendBatch(std::vector<BatchFile>& files, platform::Progress& progress);
    bool settleByKeys(std::vector<BatchFile>& files);
    // Counts the file's outcome (unless it failed) and tells `done`.
    void tell(const FileDone& done, const QByteArray& path, StoreOutcome outcome,
              std::exception_ptr error);

    Connect connect_;
    std::shared_ptr<odbc::Connection> connection_;
    catalogue::TableRef table_;
    QString field_;
    ImportOptions options_;
    Notice notice_;
    const platform::StopToken* stop_;
    ImportResult told_;  // the outcomes told through add() and flush()
    std::unique_ptr<ImportRun> run_;
    int retries_ = 0;
    int reconnects_ = 0;
    std::vector<BatchFile> waiting_;  // for the next batch
    std::int64_t waitingBytes_ = 0;
    bool ended_ = false;
};

// Opens a connection with `connect`, trying again after a pause when the
// login meets a transient error, at most kTries times in all; each new try
// is told to `notice`.
std::unique_ptr<odbc::Connection> connectTrying(const ResilientImport::Connect& connect,
                                                const ResilientImport::Notice& notice,
                                                const platform::StopToken* stop = nullptr);

}  // namespace transfer
