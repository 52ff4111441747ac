#include "core/platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QList>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <set>
#include <vector>

#include "core/platform/FileError.h"
#include "core/platform/PartFiles.h"
#include "core/platform/Paths.h"

namespace platform {

namespace {

FolderEntry::Kind kindFromType(unsigned char type) {
    switch (type) {
        case DT_DIR:
            return FolderEntry::Kind::Folder;
        case DT_REG:
            return FolderEntry::Kind::File;
        case DT_LNK:
            return FolderEntry::Kind::Link;
        case DT_UNKNOWN:
            return FolderEntry::Kind::Unknown;
        default:
            return FolderEntry::Kind::Other;
    }
}

PathKind kindFromStat(int result, const struct stat& info, const QByteArray& path) {
    if (result != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return PathKind::Missing;
        throw FileError::fromErrno(errno, QFile::decodeName(path).toStdString());
    }
    if (S_ISDIR(info.st_mode)) return PathKind::Folder;
    if (S_ISREG(info.st_mode)) return PathKind::RegularFile;
    if (S_ISLNK(info.st_mode)) return PathKind::Link;
    return PathKind::Other;
}

}  // namespace

FolderListing::FolderListing(const QByteArray& folder) : folder_(folder) {
    dir_ = ::opendir(folder.constData());
    if (!dir_) throw FileError::fromErrno(errno, shownPath(folder).toStdString());
}

FolderListing::~FolderListing() { ::closedir(static_cast<DIR*>(dir_)); }

bool FolderListing::next(FolderEntry& entry) {
    errno = 0;
    const dirent* item = ::readdir(static_cast<DIR*>(dir_));
    if (!item) {
        if (errno != 0) throw FileError::fromErrno(errno, shownPath(folder_).toStdString());
        return false;
    }
    entry.name = QByteArray(item->d_name);
    entry.kind = kindFromType(item->d_type);
    return true;
}

namespace {
FileIdentity identityIn(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}
}  // namespace

FileIdentity FolderListing::identity() const {
    struct stat info;
    if (::fstat(::dirfd(static_cast<DIR*>(dir_)), &info) != 0)
        throw FileError::fromErrno(errno, shownPath(folder_).toStdString());
    return identityIn(info);
}

FileIdentity FolderListing::identityOf(const QByteArray& name) const {
    struct stat info;
    if (::fstatat(::dirfd(static_cast<DIR*>(dir_)), name.constData(), &info, AT_SYMLINK_NOFOLLOW) !=
        0)
        throw FileError::fromErrno(errno, shownPath(folder_ + '/' + name).toStdString());
    return identityIn(info);
}

PathKind kindOf(const QByteArray& path) {
    struct stat info;
    const int result = ::stat(path.constData(), &info);
    return kindFromStat(result, info, path);
}

PathKind kindOfLink(const QByteArray& path) {
    struct stat info;
    const int result = ::lstat(path.constData(), &info);
    return kindFromStat(result, info, path);
}

namespace {
using part_files::kLockSuffix;
using part_files::kPartSuffix;
using part_files::kPrefix;
using part_files::processTag;

// Takes the file's lock unless someone holds it.
bool lockIfFree(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

bool sameFile(int fd, const QByteArray& path) {
    struct stat held;
    struct stat named;
    return ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}
}  // namespace

void AsideFile::removeLeftovers(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    std::vector<QByteArray> parts;
    std::vector<QByteArray> locks;
    try {
        FolderListing listing(native);
        FolderEntry entry;
        while (listing.next(entry)) {
            if (!entry.name.startsWith(kPrefix)) continue;
            if (entry.name.endsWith(kPartSuffix)) parts.push_back(entry.name);
            if (entry.name.endsWith(kLockSuffix)) locks.push_back(entry.name);
        }
    } catch (const std::exception&) {
        return;  // a folder that cannot be listed: the export itself will say why
    }
    // The processes whose run lock here is held are writing: their part
    // files stay, as do those of a lock that cannot be opened to be asked
    // (another user's, say). The locks of ended runs are held here until
    // their part files are gone.
    std::set<QByteArray> running;
    std::vector<std::pair<QByteArray, int>> ended;
    for (const QByteArray& name : locks) {
        const QByteArray tag =
            name.sliced(kPrefix.size(), name.size() - kPrefix.size() - kLockSuffix.size());
        const QByteArray path = native + '/' + name;
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            if (errno != ENOENT) running.insert(tag);
            continue;
        }
        if (lockIfFree(fd) && sameFile(fd, path)) {
            ended.emplace_back(path, fd);
        } else {
            running.insert(tag);
            ::close(fd);
        }
    }
    for (const QByteArray& name : parts) {
        const qsizetype dash = name.indexOf('-', kPrefix.size());
        if (dash > 0 && running.count(name.sliced(kPrefix.size(), dash - kPrefix.size()))) continue;
        const QByteArray path = native + '/' + name;
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        // A file written without a run lock is locked itself.
        if (lockIfFree(fd)) ::unlink(path.constData());
        ::close(fd);
    }
    for (const auto& [path, fd] : ended) {
        ::unlink(path.constData());
        ::close(fd);
    }
}

void AsideFile::removeUnfinished() { part_files::removeUnfinished(); }

AsideRun::AsideRun(const QString& folder) : folder_(QFile::encodeName(folder)) {
    part_files::listRunFolder(folder_);
    const QByteArray path = folder_ + '/' + kPrefix + processTag() + kLockSuffix;
    // The removeLeftovers() of another run may just be removing a lock file
    // of this name that a killed process left: it is ours only when the name
    // still leads to the file locked.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Readable by all, so that another user's export can ask it too.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) return;  // each file then locks itself
        if (lockIfFree(fd) && sameFile(fd, path)) {
            fd_ = fd;
            lockPath_ = path;
            part_files::listFile(lockPath_);
            return;
        }
        ::close(fd);
    }
}

AsideRun::~AsideRun() {
    part_files::forgetRunFolder(folder_);
    if (fd_ < 0) return;
    part_files::forgetFile(lockPath_, /*kept=*/false);  // removed while it is still held
    ::close(fd_);
}

AsideFile::AsideFile(const QString& target) : AsideFile(QFile::encodeName(target)) {}

AsideFile::AsideFile(const QByteArray& target) : AsideFile(target, nullptr) {}

AsideFile::AsideFile(const QByteArray& target, const AsideRun& run) : AsideFile(target, &run) {}

AsideFile::AsideFile(const QByteArray& target, const AsideRun* run) : targetPath_(target) {
    const qsizetype slash = targetPath_.lastIndexOf('/');
    const QByteArrayView folder =
        slash > 0 ? QByteArrayView(targetPath_.constData(), slash) : QByteArrayView("/");
    // The process and a running count make a name no other writer uses; one
    // left behind by a killed run of the same number is simply passed over.
    static std::atomic<quint64> count{0};
    // A run writes its files into one folder: the start of the names is made
    // once for it.
    thread_local QByteArray stemFolder;
    thread_local QByteArray stem;
    if (folder != stemFolder || stem.isEmpty()) {
        stemFolder = folder.toByteArray();
        stem = stemFolder + '/' + kPrefix + processTag() + '-';
    }
    for (int attempt = 0;; ++attempt) {
        char digits[24];
        const qsizetype digitsLength =
            std::to_chars(digits, digits + sizeof digits, ++count, 16).ptr - digits;
        // One allocation, filled in place.
        asidePath_ = QByteArray(stem.size() + digitsLength + kPartSuffix.size(), Qt::Uninitialized);
        char* name = asidePath_.data();
        name = std::copy_n(stem.constData(), stem.size(), name);
        name = std::copy_n(digits, digitsLength, name);
        std::copy_n(kPartSuffix.constData(), kPartSuffix.size(), name);
        // Created as any new file is (0666 less the umask), so the rename
        // leaves the permissions an ordinary save would give.
        fd_ = ::open(asidePath_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            // Held until the file is gone, unless the run's lock covers it:
            // removeLeftovers() knows a file that is being written from one a
            // killed run left behind.
            if (!run || !run->holdsLock()) ::flock(fd_, LOCK_EX | LOCK_NB);
            // The files of a run are found by its folder.
            registered_ = !run;
            if (registered_) part_files::listFile(asidePath_);
            return;
        }
        if (errno != EEXIST || attempt == 99) fail(errno);
    }
}

AsideFile::~AsideFile() {
    if (fd_ >= 0) ::close(fd_);
    if (registered_)
        part_files::forgetFile(asidePath_, committed_);
    else if (!committed_)
        ::unlink(asidePath_.constData());
}

void AsideFile::write(std::span<const char> bytes) {
    while (!bytes.empty()) {
        // pwrite, as ReadOnlyFile::read reads: no file-position lock.
        const ssize_t written = ::pwrite(fd_, bytes.data(), bytes.size(), written_);
        if (written < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        written_ += written;
    }
}

void AsideFile::commit() {
    keepReplacedPermissions();
    // The data reaches the disk before the name does, so a power cut never
    // leaves an empty file where a whole one was promised.
    if (::fsync(fd_) != 0) fail(errno);
    close();
    renameOverTarget();
}

void AsideFile::finishWriting() {
    keepReplacedPermissions();
    close();
}

void AsideFile::close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(errno);
}

void AsideFile::syncFinished() const {
    const int fd = ::open(asidePath_.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) fail(errno);
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!synced) fail(error);
}

void AsideFile::renameOverTarget() {
    if (::rename(asidePath_.constData(), targetPath_.constData()) != 0) fail(errno);
    committed_ = true;
}

void AsideFile::keepReplacedPermissions() const {
    // A private file stays private. Only a regular file of the user's own
    // hands on its mode, and only its rwx bits less world-write: a file or
    // link planted at the name by someone else would otherwise make the
    // export write a setuid or world-writable file (lstat: a link's target
    // is not what is replaced).
    constexpr mode_t kKeptBits = 0775;
    struct stat replaced;
    if (::lstat(targetPath_.constData(), &replaced) != 0 || !S_ISREG(replaced.st_mode) ||
        replaced.st_uid != ::geteuid())
        return;  // the file keeps the mode it was created with
    if (::fchmod(fd_, replaced.st_mode & kKeptBits) != 0) fail(errno);
}

void AsideFile::fail(int errorNumber) const {
    throw FileError::fromErrno(errorNumber, shownPath(targetPath_).toStdString());
}

ReadOnlyFile::ReadOnlyFile(const QByteArray& path) : raw_(path) {
    // O_NONBLOCK keeps a FIFO from blocking the open; it changes nothing for
    // a regular file.
    fd_ = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0 && (errno == ENOENT || errno == ENOTDIR))
        throw NotARegularFile(FileError::fromErrno(errno, this->path()));
    if (fd_ < 0) throw FileError::fromErrno(errno, this->path());
}

ReadOnlyFile::ReadOnlyFile(const QString& path) : ReadOnlyFile(QFile::encodeName(path)) {}

ReadOnlyFile::ReadOnlyFile(const QByteArray& path, const Beneath& beneath) : raw_(path) {
    // The chosen folder is taken as the user named it; below it, each folder
    // is opened from the one before with O_NOFOLLOW, so that a link put in
    // the place of a listed folder or file is never followed.
    int at = -1;
    const auto fail = [&](int error) {
        if (at >= 0) ::close(at);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        // ELOOP: a link where the listing saw a file or folder.
        if (error == ELOOP || error == ENOTDIR) throw FileReplaced(this->path());
        if (error == ENOENT) throw NotARegularFile(FileError::fromErrno(error, this->path()));
        throw FileError::fromErrno(error, this->path());
    };
    const auto check = [&](int fd, const FileIdentity& expected) {
        struct stat info;
        if (::fstat(fd, &info) != 0) fail(errno);
        if (identityIn(info) != expected) fail(ELOOP);
    };
    at = ::open(beneath.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) fail(errno);
    check(at, beneath.folderIdentity);
    const QList<QByteArray> parts = beneath.below.split('/');
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i].isEmpty()) continue;
        const int next =
            ::openat(at, parts[i].constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) fail(errno);
        ::close(at);
        at = next;
    }
    fd_ = ::openat(at, parts.last().constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) fail(errno);
    check(fd_, beneath.identity);
    ::close(at);
}

std::string ReadOnlyFile::path() const { return shownPath(raw_).toStdString(); }

ReadOnlyFile::~ReadOnlyFile() { ::close(fd_); }

std::int64_t ReadOnlyFile::regularFileLength(const char* notRegularMessage) const {
    struct stat info;
    if (::fstat(fd_, &info) != 0) throw FileError::fromErrno(errno, path());
    if (S_ISDIR(info.st_mode)) throw NotARegularFile(FileError::fromErrno(EISDIR, path()));
    if (!S_ISREG(info.st_mode)) throw NotARegularFile(notRegularMessage + path());
    return static_cast<std::int64_t>(info.st_size);
}

std::size_t ReadOnlyFile::read(char* buffer, std::size_t size) const {
    std::size_t done = 0;
    while (done < size) {
        // pread keeps the offset here: read() takes the open file's position
        // lock for every call once the process has a second thread. A pipe
        // or device has no offset to read at.
        ssize_t n = ::pread(fd_, buffer + done, size - done, offset_);
        if (n < 0 && errno == ESPIPE) n = ::read(fd_, buffer + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError::fromErrno(errno, path());
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
        offset_ += n;
    }
    return done;
}

}  // namespace platform
