// Windows: a batch's files are each flushed (FlushFileBuffers: Windows has
// no sync of a whole volume for a user), then renamed with write-through,
// which puts each name on the disk as it is made.
#include <windows.h>

#include <chrono>

#include "core/platform/AsideBatch.h"
#include "core/platform/FileSystem.h"

namespace platform {

namespace {

AsideBatch::Observer& observer() {
    static AsideBatch::Observer told;
    return told;
}

// A clock of the timer's resolution (about 16 ms), which costs next to
// nothing to read: due() is asked after every row and piece.
std::chrono::milliseconds coarseNow() { return std::chrono::milliseconds(::GetTickCount64()); }

void tell(AsideBatch::Step step, const QByteArray& path) {
    if (observer()) observer()(step, path);
}

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : QByteArray(slash == 0 ? "/" : ".");
}

}  // namespace

AsideBatch::AsideBatch() : AsideBatch(Limits{}) {}

AsideBatch::AsideBatch(Limits limits) : limits_(limits) { files_.reserve(limits_.files); }

AsideBatch::~AsideBatch() = default;

void AsideBatch::add(std::unique_ptr<AsideFile> file) {
    file->finishWriting();
    if (files_.empty()) firstAdded_ = coarseNow();
    bytes_ += file->size();
    files_.push_back(std::move(file));
}

bool AsideBatch::due() const {
    if (files_.empty()) return false;
    return files_.size() >= limits_.files || bytes_ >= limits_.bytes ||
           coarseNow() - firstAdded_ >= limits_.age;
}

std::vector<AsideBatch::Outcome> AsideBatch::commit() {
    std::vector<std::unique_ptr<AsideFile>> files;
    files.swap(files_);  // whatever happens, the batch starts anew
    files_.reserve(limits_.files);
    bytes_ = 0;
    if (files.empty()) return {};
    // The bytes reach the disk before any name does.
    for (const auto& file : files) file->syncFinished();
    tell(Step::BytesSynced, folderOf(files.front()->target()));
    std::vector<Outcome> outcomes;
    outcomes.reserve(files.size());
    for (const auto& file : files) {
        Outcome outcome{file->target(), std::nullopt};
        try {
            file->renameOverTarget();
            tell(Step::Renamed, file->target());
        } catch (const FileError& error) {
            outcome.failure = error;  // its part file goes with it
        }
        outcomes.push_back(std::move(outcome));
    }
    tell(Step::FolderSynced, folderOf(files.front()->target()));
    return outcomes;
}

void AsideBatch::observeForTests(Observer observer) { platform::observer() = std::move(observer); }

}  // namespace platform
