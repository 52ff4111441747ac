#include "core/platform/AsideBatch.h"

#include <fcntl.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/platform/FileSystem.h"
#include "core/platform/Paths.h"

namespace platform {

namespace {

constexpr decltype(statfs::f_type) kFuseMagic = 0x65735546;  // FUSE_SUPER_MAGIC

AsideBatch::Observer& observer() {
    static AsideBatch::Observer told;
    return told;
}

// A monotonic clock of a few milliseconds' resolution, which costs next to
// nothing to read: due() is asked after every row and piece.
std::chrono::milliseconds coarseNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::chrono::milliseconds(std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}

void tell(AsideBatch::Step step, const QByteArray& path) {
    if (observer()) observer()(step, path);
}

QByteArrayView folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash > 0 ? QByteArrayView(path.constData(), slash)
                     : QByteArrayView(slash == 0 ? "/" : ".");
}

// A folder opened to be synced; closed when it goes.
class OpenFolder {
public:
    explicit OpenFolder(QByteArrayView path) : path_(path.toByteArray()) {
        fd_ = ::open(path_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) fail(errno);
    }
    ~OpenFolder() { ::close(fd_); }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    // Every dirty page of the file system the folder is on.
    void syncFileSystem() const {
        if (::syncfs(fd_) != 0) fail(errno);
    }
    // False for FUSE, whose syncfs reaches the disk only where the file
    // system's own program implements it (and succeeds where it does not).
    bool syncfsIsTrusted() const {
        struct statfs info;
        return ::fstatfs(fd_, &info) != 0 || info.f_type != kFuseMagic;
    }
    // The folder's own entries: the renames into it.
    void sync() const {
        if (::fsync(fd_) != 0) fail(errno);
    }
    const QByteArray& path() const { return path_; }

private:
    [[noreturn]] void fail(int errorNumber) const {
        throw FileError::fromErrno(errorNumber, shownPath(path_).toStdString());
    }
    QByteArray path_;
    int fd_ = -1;
};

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
    // A run writes into one folder; a batch may span several.
    std::vector<std::unique_ptr<OpenFolder>> folders;
    for (const auto& file : files) {
        const QByteArrayView folder = folderOf(file->target());
        if (std::none_of(folders.begin(), folders.end(),
                         [&](const auto& open) { return open->path() == folder; }))
            folders.push_back(std::make_unique<OpenFolder>(folder));
    }
    // The bytes reach the disk before any name does, so a power cut never
    // leaves an empty file where a whole one was promised. One syncfs costs
    // about what one fsync does (an export's batch is in one folder).
    for (const auto& folder : folders) folder->syncFileSystem();
    if (!std::all_of(folders.begin(), folders.end(),
                     [](const auto& folder) { return folder->syncfsIsTrusted(); }))
        for (const auto& file : files) file->syncFinished();
    tell(Step::BytesSynced, folders.front()->path());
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
    for (const auto& folder : folders) {
        folder->sync();
        tell(Step::FolderSynced, folder->path());
    }
    return outcomes;
}

void AsideBatch::observeForTests(Observer observer) { platform::observer() = std::move(observer); }

}  // namespace platform
