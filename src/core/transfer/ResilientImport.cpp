#include "core/transfer/ResilientImport.h"

#include <sys/stat.h>

#include <QFile>
#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

#include "core/catalogue/Dialect.h"
#include "core/odbc/AdoType.h"
#include "core/odbc/Connection.h"
#include "core/odbc/OdbcError.h"
#include "core/odbc/Statement.h"
#include "core/platform/FileSystem.h"
#include "core/platform/StopToken.h"
#include "core/transfer/Faults.h"
#include "core/transfer/Manifest.h"

namespace transfer {

namespace {

// The pause before the `attempt`th try (2, 3, ...), cut short by a stop.
void pauseBefore(int attempt, const platform::StopToken* stop) {
    const int index = std::min<int>(attempt - 2, std::size(kPauseMilliseconds) - 1);
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(kPauseMilliseconds[std::max(index, 0)]);
    while (std::chrono::steady_clock::now() < end) {
        if (stop) stop->throwIfStopped();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The file's length and SHA-256, read again from the disk.
std::pair<std::int64_t, QByteArray> lengthAndHash(const QByteArray& path,
                                                  const WalkedFiles* walked) {
    const platform::ReadOnlyFile file = openToStore(path, walked);
    const std::int64_t length = file.regularFileLength(kNotARegularFile);
    Sha256 hash;
    std::vector<char> buffer(64 * 1024);
    for (std::size_t n; (n = file.read(buffer.data(), buffer.size())) > 0;)
        hash.add(std::span<const char>(buffer.data(), n));
    return {length, hash.hex()};
}

// An identity value as the driver gave it; an IDENTITY(-1,-1) hands out
// negative ones.
bool isNumber(const std::string& text) {
    const std::string_view digits =
        std::string_view(text).substr(!text.empty() && text.front() == '-' ? 1 : 0);
    return !digits.empty() &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::unique_ptr<odbc::Connection> connectTrying(const ResilientImport::Connect& connect,
                                                const ResilientImport::Notice& notice,
                                                const platform::StopToken* stop) {
    for (int attempt = 1;; ++attempt) {
        try {
            return connect();
        } catch (const odbc::OdbcError& error) {
            const Fault fault = faultOf(error);
            if (fault.kind != FaultKind::Transient || attempt == kTries) throw;
            if (notice)
                notice(QStringLiteral("%1 at login, logging in again (%2 of %3)")
                           .arg(fault.name)
                           .arg(attempt + 1)
                           .arg(kTries));
            pauseBefore(attempt + 1, stop);
        }
    }
}

ResilientImport::ResilientImport(Connect connect, std::shared_ptr<odbc::Connection> connection,
                                 const ImportRequest& request, Notice notice)
    : connect_(std::move(connect)),
      connection_(std::move(connection)),
      table_(request.table),
      field_(request.field),
      options_(request.options),
      notice_(std::move(notice)),
      stop_(request.stop) {
    FieldCheck check = FieldCheck::Check;
    if (request.fieldAdoType) {
        if (!odbc::isBlobType(*request.fieldAdoType)) throw NotABlobField(*request.fieldAdoType);
        check = FieldCheck::AlreadyChecked;
    }
    run_ = std::make_unique<ImportRun>(*connection_, table_, field_, check, options_);
}

ResilientImport::~ResilientImport() = default;

ImportResult ResilientImport::result() const {
    ImportResult result = told_;
    result.retries = retries_;
    result.reconnects = reconnects_;
    return result;
}

void ResilientImport::tell(const FileDone& done, const QByteArray& path, StoreOutcome outcome,
                           std::exception_ptr error) {
    if (!error) {
        switch (outcome) {
            case StoreOutcome::StoredUnconfirmed:
            case StoreOutcome::UpdatedUnconfirmed:
                ++told_.unconfirmed;
                [[fallthrough]];
            case StoreOutcome::Stored:
            case StoreOutcome::Updated:
                ++told_.stored;
                break;
            case StoreOutcome::Empty:
                ++told_.empty;
                break;
            case StoreOutcome::NoMatchingRow:
                ++told_.noMatchingRow;
                break;
            case StoreOutcome::SeveralRows:
                ++told_.severalRows;
                break;
        }
    }
    done(path, outcome, std::move(error));
}

void ResilientImport::storeUnconfirmed() {
    // A run that ended on the refusal goes on, each file alone.
    ended_ = false;
    options_.unconfirmed = true;
    run_->storeUnconfirmed();
}

void ResilientImport::finish() { run_->finish(); }

void ResilientImport::reconnect() {
    if (reconnects_ == kReconnects)
        throw RunBroken(kLostTooOften.arg(kReconnects + 1).toStdString());
    ++reconnects_;
    if (notice_) notice_(QStringLiteral("the connection was lost, logging in again"));
    freshConnection();
}

void ResilientImport::freshConnection() {
    std::unique_ptr<odbc::Connection> fresh;
    try {
        fresh = connectTrying(connect_, notice_, stop_);
    } catch (const std::exception& error) {
        throw RunBroken(kRunBroken.toStdString() + error.what());
    }
    // The old run's statements go with it (before its connection); its
    // manifest and count go on.
    ImportOptions options = options_;
    options.manifest.clear();
    auto run =
        std::make_unique<ImportRun>(*fresh, table_, field_, FieldCheck::AlreadyChecked, options);
    run->continueFrom(*run_);
    run_ = std::move(run);
    connection_ = std::move(fresh);
}

bool ResilientImport::storedWhole(const std::string& key, const QByteArray& path) {
    const catalogue::Dialect dialect = catalogue::Dialect::of(*connection_);
    bool found = false;
    std::optional<std::string> length;
    std::optional<std::string> hash;
    const auto look = [&](bool withHash) {
        odbc::Statement lookup(*connection_);
        lookup.execute(dialect
                           .storedByKeyQuery(table_, dialect.identifier(field_),
                                             QString::fromStdString(key), withHash)
                           .toStdString());
        found = lookup.nextResultWithColumns() && lookup.fetch();
        length = found ? lookup.text(0) : std::nullopt;
        hash = found ? lookup.text(1) : std::nullopt;
        lookup.finishResults();
    };
    try {
        look(true);
    } catch (const odbc::OdbcError& error) {
        // HASHBYTES takes no image value (nor, before SQL Server 2016, more
        // than 8000 bytes): the length alone must do.
        if (faultOf(error).kind != FaultKind::Other) throw;
        look(false);
    }
    if (!found) return false;
    const auto [fileLength, fileHash] = lengthAndHash(path, options_.walked.get());
    // SQL Server gives the hash as bytes, which the driver shows in hexadecimal.
    if (length != std::to_string(fileLength) ||
        (hash && QByteArray::fromStdString(*hash).toLower() != fileHash))
        throw StoreUncertain(
            QStringLiteral("The row the database gave for the file before the connection was "
                           "lost holds other bytes than the file.")
                .toStdString());
    return true;
}

StoreOutcome ResilientImport::put(const QByteArray& path, qint64 number,
                                  platform::Progress& progress, const QString& storedName) {
    const bool update = !options_.updateBy.isEmpty();
    for (int attempt = 1;; ++attempt) {
        try {
            return run_->put(path, progress, stop_, storedName);
        } catch (const CommitUncertain& uncertain) {
            reconnect();
            if (update) continue;  // the same update again changes nothing more
            if (!uncertain.key || !isNumber(*uncertain.key))
                throw StoreUncertain(kStoreUncertain.toStdString());
            bool whole = false;
            try {
                whole = storedWhole(*uncertain.key, path);
            } catch (const StoreUncertain&) {
                throw;
            } catch (const std::exception& error) {
                // The database could not be asked: never sent twice.
                throw StoreUncertain(kStoreUncertain.toStdString() + " " + error.what());
            }
            if (whole) {
                const auto [length, hash] = lengthAndHash(path, options_.walked.get());
                run_->recordStored(path, length, hash, false);
                return options_.unconfirmed ? StoreOutcome::StoredUnconfirmed
                                            : StoreOutcome::Stored;
            }
            // Not there: the COMMIT did not happen, the file goes again.
        } catch (const odbc::OdbcError& error) {
            const Fault fault = faultOf(error);
            if (fault.kind == FaultKind::ConnectionLost) {
                reconnect();
                continue;
            }
            if (fault.kind != FaultKind::Transient || attempt >= kTries) {
                // The server may have ended the transaction with the file
                // (a trigger's THROW, a deadlock): a session left outside its
                // transaction would commit the next file's every statement
                // at once, so the next file starts on a connection of its own.
                freshConnection();
                throw;
            }
            ++retries_;
            if (notice_)
                notice_(QStringLiteral("%1, trying file %2 again (%3 of %4)")
                            .arg(fault.name)
                            .arg(number)
                            .arg(attempt + 1)
                            .arg(kTries));
            pauseBefore(attempt + 1, stop_);
            // A deadlock's rollback leaves FreeTDS's session out of its
            // transaction (the next statement would commit at once), and
            // some transient errors close the connection: the file goes again
            // on a connection of its own.
            freshConnection();
        }
    }
}

}  // namespace transfer

namespace transfer {

namespace {

// The length of a file that may join a batch; -1 for what is no regular
// file, which goes alone and is refused there with its proper message.
std::int64_t batchableLength(const QByteArray& path) {
    struct stat status {};
    if (::stat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return status.st_size;
}

// Whether an error ends the run rather than the file.
bool endsRun(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::Stopped&) {
        return true;
    } catch (const RunBroken&) {
        return true;
    } catch (const ConfirmationRefused&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

void ResilientImport::add(const QByteArray& path, qint64 number, platform::Progress& progress,
                          const FileDone& done, const QString& storedName) {
    if (ended_) return;
    const std::int64_t length = storesInBatches(options_) ? batchableLength(path) : -1;
    if (length < 0 || length > kBatchedFileLimit) {
        flush(progress, done);
        if (!ended_)
            putOne({.path = path, .storedName = storedName, .number = number}, progress, done);
        return;
    }
    if (waitingBytes_ + length > kBatchBytes) flush(progress, done);
    waiting_.push_back({.path = path, .storedName = storedName, .number = number});
    waitingBytes_ += length;
    if (waiting_.size() >= kBatchFiles) flush(progress, done);
}

void ResilientImport::flush(platform::Progress& progress, const FileDone& done) {
    std::vector<BatchFile> files;
    files.swap(waiting_);
    waitingBytes_ = 0;
    if (ended_ || files.empty()) return;
    if (files.size() == 1) return putOne(files.front(), progress, done);
    bool settled = false;
    try {
        settled = sendBatch(files, progress);
    } catch (...) {
        // A stop, or a run that cannot log in again: nothing of the batch
        // was stored, and the run ends.
        ended_ = true;
        tell(done, files.front().path, StoreOutcome::Empty, std::current_exception());
        return;
    }
    if (!settled) {
        for (const BatchFile& file : files)
            if (!ended_) putOne(file, progress, done);
        return;
    }
    for (const BatchFile& file : files) {
        if (isStored(file.outcome)) {
            progress.setMaximum(1);
            progress.setMinimum(0);
            progress.setValue(1);
        }
        tell(done, file.path, file.outcome, file.error);
    }
}

void ResilientImport::putOne(const BatchFile& file, platform::Progress& progress,
                             const FileDone& done) {
    StoreOutcome outcome;
    try {
        outcome = put(file.path, file.number, progress, file.storedName);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (endsRun(error)) {
            ended_ = true;
            waiting_.clear();
        }
        tell(done, file.path, StoreOutcome::Empty, error);
        return;
    }
    tell(done, file.path, outcome, nullptr);
}

bool ResilientImport::sendBatch(std::vector<BatchFile>& files, platform::Progress& progress) {
    try {
        ImportBatch(*run_).store(files, progress, stop_);
        return true;
    } catch (const CommitUncertain&) {
        reconnect();
        // An update sent again changes nothing more.
        return options_.updateBy.isEmpty() && settleByKeys(files);
    } catch (const BatchNotWhole&) {
        return false;  // rolled back whole, the session still in its transaction
    } catch (const platform::Stopped&) {
        throw;
    } catch (const std::exception& error) {
        // Nothing of the batch is stored; its files go again one by one,
        // where each meets its own fate (and retries).
        const Fault fault = faultOf(error);
        if (fault.kind == FaultKind::ConnectionLost) {
            reconnect();
            return false;
        }
        if (fault.kind == FaultKind::Transient) retries_ += static_cast<int>(files.size());
        if (fault.kind == FaultKind::Transient && notice_)
            notice_(QStringLiteral("%1 in a batch of %2 files, sending them one by one")
                        .arg(fault.name)
                        .arg(files.size()));
        // The server may have ended the transaction (a deadlock, a
        // trigger's THROW): the files go on a connection of their own.
        freshConnection();
        return false;
    }
}

bool ResilientImport::settleByKeys(std::vector<BatchFile>& files) {
    std::vector<BatchFile*> sent;
    for (BatchFile& file : files)
        if (file.sent) sent.push_back(&file);
    // The batch had one COMMIT: its rows are all there, or none is.
    try {
        for (const BatchFile* file : sent)
            if (!file->key || !isNumber(*file->key))
                throw StoreUncertain(kStoreUncertain.toStdString());
        for (const BatchFile* file : sent) {
            const bool whole = storedWhole(*file->key, file->path);
            if (!whole && file == sent.front()) return false;  // not committed: sent again
            if (!whole)
                throw StoreUncertain(kStoreUncertain.toStdString() +
                                     " Another file of its batch was found stored.");
        }
    } catch (const StoreUncertain&) {
        for (BatchFile* file : sent) file->error = std::current_exception();
        return true;
    } catch (const std::exception& error) {
        // The database could not be asked: never sent twice.
        for (BatchFile* file : sent)
            file->error = std::make_exception_ptr(
                StoreUncertain(kStoreUncertain.toStdString() + " " + error.what()));
        return true;
    }
    for (BatchFile* file : sent) {
        run_->recordStored(file->path, file->length, file->sha256, false);
        file->outcome = StoreOutcome::Stored;
    }
    return true;
}

}  // namespace transfer
