#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/transfer/ImportBlobFile.h"

namespace platform {
class Progress;
class StopToken;
}  // namespace platform

namespace transfer {

// Small files go several to a request: over a network a file costs its
// round trips far more than its bytes. A file larger than kBatchedFileLimit
// goes alone, streamed in blocks; a batch holds at most kBatchFiles files
// and kBatchBytes bytes, all of them in memory while it is sent.
inline constexpr std::int64_t kBatchedFileLimit = 256 * 1024;
inline constexpr std::size_t kBatchFiles = 64;
inline constexpr std::int64_t kBatchBytes = 4 * 1024 * 1024;

// Whether a run with `options` may send its files in batches: stores whose
// lengths are confirmed. An unconfirmed store goes alone (no key settles a
// lost COMMIT).
bool storesInBatches(const ImportOptions& options);

// Thrown, with nothing of the batch stored, when a file of a batch of
// updates matched no row or several, or a file has grown too large for a
// batch since it was listed: each file then goes alone, and meets its own
// fate.
class BatchNotWhole : public std::runtime_error {
public:
    BatchNotWhole() : std::runtime_error("a file of the batch matched no row or several") {}
};

// One file of a batch and what became of it.
struct BatchFile {
    QByteArray path;
    QString storedName;  // as ImportRun::put takes it
    qint64 number = 0;   // in the run, for the notices
    StoreOutcome outcome = StoreOutcome::Empty;
    // The file's own failure (it could not be read, or changed): it was not
    // sent, and the rest of the batch went without it.
    std::exception_ptr error;
    // Set once sent: the new row's key as the database gave it before the
    // COMMIT, the bytes sent and their SHA-256 (with a manifest).
    std::optional<std::string> key;
    std::int64_t length = 0;
    QByteArray sha256;
    bool sent = false;
};

// Stores a batch of small files for an ImportRun: every file its own
// INSERT (or UPDATE) with its own confirmed length and key, the batch one
// transaction. On SQL Server the statements go in one request, whose answer
// brings every length and key back before the COMMIT is sent: two requests
// a batch. On SQLite each file is its own statement, and the batch shares
// the COMMIT.
class ImportBatch {
public:
    explicit ImportBatch(ImportRun& run) : run_(run) {}

    // Once it returns, each file's outcome (or error) is set, and the files
    // stored are counted and listed in the manifest. Throws, with nothing of
    // the batch stored, what the database refused for any file of it
    // (ConfirmationRefused for a refused read-back); CommitUncertain when
    // the COMMIT's answer was lost (each sent file's key is set);
    // BatchNotWhole; platform::Stopped.
    void store(std::vector<BatchFile>& files, platform::Progress& progress,
               const platform::StopToken* stop);

private:
    void sendToServer(std::vector<BatchFile*>& sent, const std::vector<QByteArray>& bytes);
    // Runs `send` on the run's batch statement: an error closes what is left
    // of its answer, a refused read-back becoming ConfirmationRefused.
    void onBatchStatement(const std::function<void(odbc::Statement&)>& send);
    // The same for updates by key, confirmed together (Dialect::confirmedUpdates).
    void sendUpdates(std::vector<BatchFile*>& sent,
                     const std::vector<std::span<const char>>& values);

    ImportRun& run_;
};

}  // namespace transfer
