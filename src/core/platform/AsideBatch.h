#pragma once

#include <QByteArray>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/platform/FileError.h"

namespace platform {

class AsideFile;

// Whole files written beside their targets, made durable together: one
// sync of the file system for all their bytes, then each renamed over its
// target, then each folder synced once. A file is promised (its name shown,
// listed, counted) only after commit() has returned it renamed, and then it
// survives a power cut; until then the old file at its name is untouched.
// Files never committed are removed with the batch, so nothing of a
// stopped or failed run is left as a part file.
//
// Flushing each file alone costs a journal commit and a wait for the disk
// per file (on ext4 about as much as writing a small file at all); a batch
// pays that once.
class AsideBatch {
public:
    struct Limits {
        std::size_t files = 64;
        std::int64_t bytes = 64 * 1024 * 1024;
        std::chrono::milliseconds age{1000};  // since the first file was added
    };

    AsideBatch();
    explicit AsideBatch(Limits limits);
    ~AsideBatch();
    AsideBatch(const AsideBatch&) = delete;
    AsideBatch& operator=(const AsideBatch&) = delete;

    // Takes a file whose bytes are all written: closes it, handing on the
    // permissions of the file it will replace (AsideFile::finishWriting).
    // Throws FileError for that file alone; it is then removed, not added.
    void add(std::unique_ptr<AsideFile> file);

    bool empty() const { return files_.empty(); }
    // True once the batch holds its limit of files or bytes, or once its
    // first file has waited `age`.
    bool due() const;

    // What became of one file of a commit: renamed over its target, or not
    // (its error: a folder at the name, say), in the order added.
    struct Outcome {
        QByteArray target;
        std::optional<FileError> failure;
    };

    // Syncs the file system the files are on (syncfs), renames each file
    // over its target and syncs each folder they went into. The batch is
    // empty afterwards, also when it throws. Throws FileError when the bytes
    // cannot be made durable (then no file is renamed, and all are removed)
    // or a folder cannot be synced (then the files are renamed but not
    // promised: the caller must not report them).
    std::vector<Outcome> commit();

    // Steps of every commit, in the order they happen, for tests that hold
    // a caller to reporting a file only after its batch is durable. Empty:
    // nobody is told (the default).
    enum class Step { BytesSynced, Renamed, FolderSynced };
    using Observer = std::function<void(Step step, const QByteArray& path)>;
    static void observeForTests(Observer observer);

private:
    Limits limits_;
    std::vector<std::unique_ptr<AsideFile>> files_;
    std::int64_t bytes_ = 0;
    std::chrono::milliseconds firstAdded_{0};  // on the coarse monotonic clock
};

}  // namespace platform
