// Windows: the file system through the wide (UTF-16) calls, with "\\?\"
// before every absolute path so that no 260-character limit applies. Paths
// arrive as QFile::encodeName made them and go back through decodeName.
// Handles are kept as C run-time descriptors (_open_osfhandle), which is
// what the shared header holds.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <set>
#include <vector>

#include "core/platform/FileError.h"
#include "core/platform/FileSystem.h"
#include "core/platform/PartFiles.h"
#include "core/platform/Paths.h"

namespace platform {

namespace {

// The errno of a Windows error, so that messages read as they do on Linux
// ("No such file or directory: ..."); 0 for one without a match.
int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return EINVAL;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_CANT_RESOLVE_FILENAME:
            return ELOOP;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        default:
            return 0;
    }
}

// The system's own message for an error without an errno.
std::string systemMessage(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = length ? QString::fromWCharArray(text, length).trimmed()
                             : QStringLiteral("Windows error %1").arg(error);
    ::LocalFree(text);
    return message.toStdString();
}

FileError windowsError(DWORD error, const QByteArray& path) {
    const int number = errnoOf(error);
    if (number != 0) return FileError::fromErrno(number, shownPath(path).toStdString());
    return FileError(systemMessage(error) + ": " + shownPath(path).toStdString());
}

[[noreturn]] void failWith(DWORD error, const QByteArray& path) { throw windowsError(error, path); }

// The path as Windows' wide calls take it: backslashes, and "\\?\" before
// an absolute one (none of "." or ".." is resolved after that prefix, so
// the path is cleaned first).
std::wstring widePath(const QByteArray& path) {
    QString text = QFile::decodeName(path);
    if (text.isEmpty()) return std::wstring();
    // Already a path of Windows' own namespaces (\\?\, a device's \\.\).
    if (text.startsWith(QLatin1String("\\\\?\\")) || text.startsWith(QLatin1String("\\\\.\\")))
        return text.toStdWString();
    text = QDir::cleanPath(QFileInfo(text).absoluteFilePath());
    text = QDir::toNativeSeparators(text);
    if (text.startsWith(QLatin1String("\\\\")))
        return (QLatin1String("\\\\?\\UNC\\") + text.mid(2)).toStdWString();
    return (QLatin1String("\\\\?\\") + text).toStdWString();
}

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// A handle on a file or folder, the file itself when `noFollow` (a link's
// own), shared for everything but deletion and renaming while it is held.
HANDLE openForInfo(const std::wstring& path, bool noFollow) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (noFollow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, flags, nullptr);
}

FileIdentity identityOfHandle(HANDLE handle, const QByteArray& path) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info)) failWith(::GetLastError(), path);
    return {info.dwVolumeSerialNumber,
            (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool isMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH;
}

struct Listing {
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW data{};
    bool pending = false;  // `data` holds an entry not yet handed out
};

}  // namespace

FolderListing::FolderListing(const QByteArray& folder) : folder_(folder) {
    auto* listing = new Listing;
    const std::wstring pattern = widePath(folder) + L"\\*";
    listing->find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &listing->data,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (listing->find == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        delete listing;
        failWith(error, folder);
    }
    listing->pending = true;
    dir_ = listing;
}

FolderListing::~FolderListing() {
    auto* listing = static_cast<Listing*>(dir_);
    ::FindClose(listing->find);
    delete listing;
}

bool FolderListing::next(FolderEntry& entry) {
    auto* listing = static_cast<Listing*>(dir_);
    if (!listing->pending) {
        if (!::FindNextFileW(listing->find, &listing->data)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_NO_MORE_FILES) return false;
            failWith(error, folder_);
        }
    }
    listing->pending = false;
    const WIN32_FIND_DATAW& data = listing->data;
    entry.name = QFile::encodeName(QString::fromWCharArray(data.cFileName));
    // A reparse point (a symbolic link, a junction) is never followed: the
    // walk counts it as a link.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        entry.kind = FolderEntry::Kind::Link;
    else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        entry.kind = FolderEntry::Kind::Folder;
    else if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
        entry.kind = FolderEntry::Kind::Other;
    else
        entry.kind = FolderEntry::Kind::File;
    return true;
}

FileIdentity FolderListing::identity() const {
    const HANDLE handle = openForInfo(widePath(folder_), false);
    if (handle == INVALID_HANDLE_VALUE) failWith(::GetLastError(), folder_);
    const FileIdentity identity = identityOfHandle(handle, folder_);
    ::CloseHandle(handle);
    return identity;
}

FileIdentity FolderListing::identityOf(const QByteArray& name) const {
    const QByteArray path = folder_ + '/' + name;
    const HANDLE handle = openForInfo(widePath(path), true);
    if (handle == INVALID_HANDLE_VALUE) failWith(::GetLastError(), path);
    const FileIdentity identity = identityOfHandle(handle, path);
    ::CloseHandle(handle);
    return identity;
}

namespace {
PathKind kindAt(const QByteArray& path, bool noFollow) {
    const std::wstring wide = widePath(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (isMissing(error)) return PathKind::Missing;
        failWith(error, path);
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        if (noFollow) return PathKind::Link;
        // What the link leads to, if anything.
        const HANDLE handle = openForInfo(wide, false);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (isMissing(error)) return PathKind::Missing;
            failWith(error, path);
        }
        BY_HANDLE_FILE_INFORMATION info;
        const bool known = ::GetFileInformationByHandle(handle, &info);
        ::CloseHandle(handle);
        if (!known) failWith(::GetLastError(), path);
        return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder
                                                                  : PathKind::RegularFile;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::Other;
    return PathKind::RegularFile;
}
}  // namespace

PathKind kindOf(const QByteArray& path) { return kindAt(path, false); }

PathKind kindOfLink(const QByteArray& path) { return kindAt(path, true); }

namespace {
using part_files::kLockSuffix;
using part_files::kPartSuffix;
using part_files::kPrefix;
using part_files::processTag;

// A file held open by its writer cannot be deleted (it is opened without
// FILE_SHARE_DELETE): that is the lock on Windows. True when it is gone.
bool deleteUnlessHeld(const QByteArray& path) { return ::DeleteFileW(widePath(path).c_str()) != 0; }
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
    // A run's lock that cannot be deleted is held: its part files stay.
    std::set<QByteArray> running;
    for (const QByteArray& name : locks) {
        const QByteArray tag =
            name.sliced(kPrefix.size(), name.size() - kPrefix.size() - kLockSuffix.size());
        if (!deleteUnlessHeld(native + '/' + name) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
            running.insert(tag);
    }
    for (const QByteArray& name : parts) {
        const qsizetype dash = name.indexOf('-', kPrefix.size());
        if (dash > 0 && running.count(name.sliced(kPrefix.size(), dash - kPrefix.size()))) continue;
        deleteUnlessHeld(native + '/' + name);
    }
}

void AsideFile::removeUnfinished() { part_files::removeUnfinished(); }

AsideRun::AsideRun(const QString& folder) : folder_(QFile::encodeName(folder)) {
    part_files::listRunFolder(folder_);
    const QByteArray path = folder_ + '/' + kPrefix + processTag() + kLockSuffix;
    // Held open without FILE_SHARE_DELETE while the run lasts; removed when
    // the handle closes.
    const HANDLE handle = ::CreateFileW(
        widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;  // each file then locks itself
    fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR);
    if (fd_ < 0) {
        ::CloseHandle(handle);
        return;
    }
    lockPath_ = path;
}

AsideRun::~AsideRun() {
    part_files::forgetRunFolder(folder_);
    if (fd_ >= 0) ::_close(fd_);  // the file goes with its handle
}

AsideFile::AsideFile(const QString& target) : AsideFile(QFile::encodeName(target)) {}

AsideFile::AsideFile(const QByteArray& target) : AsideFile(target, nullptr) {}

AsideFile::AsideFile(const QByteArray& target, const AsideRun& run) : AsideFile(target, &run) {}

AsideFile::AsideFile(const QByteArray& target, const AsideRun* run) : targetPath_(target) {
    const qsizetype slash = targetPath_.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? targetPath_.left(slash) : QByteArray(".");
    static std::atomic<quint64> count{0};
    for (int attempt = 0;; ++attempt) {
        asidePath_ = folder + '/' + kPrefix + processTag() + '-' + QByteArray::number(++count, 16) +
                     kPartSuffix;
        // Not shared for deletion: while it is open no other run removes it.
        const HANDLE handle =
            ::CreateFileW(widePath(asidePath_).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
            registered_ = !run;
            if (registered_) part_files::listFile(asidePath_);
            return;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS || attempt == 99) failWith(error, targetPath_);
    }
}

AsideFile::~AsideFile() {
    if (fd_ >= 0) ::_close(fd_);
    if (registered_)
        part_files::forgetFile(asidePath_, committed_);
    else if (!committed_)
        ::DeleteFileW(widePath(asidePath_).c_str());
}

void AsideFile::write(std::span<const char> bytes) {
    while (!bytes.empty()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handleOf(fd_), bytes.data(), piece, &written, nullptr))
            failWith(::GetLastError(), targetPath_);
        bytes = bytes.subspan(written);
        written_ += written;
    }
}

void AsideFile::commit() {
    // The data reaches the disk before the name does.
    if (!::FlushFileBuffers(handleOf(fd_))) failWith(::GetLastError(), targetPath_);
    close();
    renameOverTarget();
}

// Windows gives the new file the permissions its folder hands on; there are
// no mode bits to carry over.
void AsideFile::finishWriting() { close(); }

void AsideFile::keepReplacedPermissions() const {}

void AsideFile::close() {
    const int fd = fd_;
    fd_ = -1;
    if (::_close(fd) != 0) fail(errno);
}

void AsideFile::syncFinished() const {
    const HANDLE handle =
        ::CreateFileW(widePath(asidePath_).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) failWith(::GetLastError(), targetPath_);
    const bool synced = ::FlushFileBuffers(handle);
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    if (!synced) failWith(error, targetPath_);
}

void AsideFile::renameOverTarget() {
    // Write-through: the rename is on the disk when the call returns.
    if (!::MoveFileExW(widePath(asidePath_).c_str(), widePath(targetPath_).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        failWith(::GetLastError(), targetPath_);
    committed_ = true;
}

void AsideFile::fail(int errorNumber) const {
    throw FileError::fromErrno(errorNumber, shownPath(targetPath_).toStdString());
}

namespace {
// Opens for reading, a folder too (whose length is then refused as on
// Linux); a link is followed unless `noFollow`. Shared for reading and
// writing, never for deletion or renaming while it is open.
HANDLE openForReading(const std::wstring& path, bool noFollow) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (noFollow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    return ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, flags, nullptr);
}
}  // namespace

ReadOnlyFile::ReadOnlyFile(const QByteArray& path) : raw_(path) {
    const HANDLE handle = openForReading(widePath(path), false);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (isMissing(error)) throw NotARegularFile(windowsError(error, path));
        failWith(error, path);
    }
    fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
}

ReadOnlyFile::ReadOnlyFile(const QString& path) : ReadOnlyFile(QFile::encodeName(path)) {}

ReadOnlyFile::ReadOnlyFile(const QByteArray& path, const Beneath& beneath) : raw_(path) {
    // Windows has no openat: each folder below the chosen one is opened in
    // turn, refused when it is a reparse point, and held (not shared for
    // renaming) until the file is open, so that none is swapped meanwhile.
    std::vector<HANDLE> held;
    const auto release = [&] {
        for (HANDLE handle : held) ::CloseHandle(handle);
        held.clear();
    };
    const auto fail = [&](DWORD error) {
        release();
        if (isMissing(error)) throw NotARegularFile(windowsError(error, path));
        failWith(error, path);
    };
    const auto open = [&](const QByteArray& at, bool noFollow) {
        const HANDLE handle = openForReading(widePath(at), noFollow);
        if (handle == INVALID_HANDLE_VALUE) fail(::GetLastError());
        held.push_back(handle);
        return handle;
    };
    const auto isReparsePoint = [&](HANDLE handle) {
        BY_HANDLE_FILE_INFORMATION info;
        if (!::GetFileInformationByHandle(handle, &info)) fail(::GetLastError());
        return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    };
    const auto check = [&](HANDLE handle, const FileIdentity& expected) {
        if (identityOfHandle(handle, path) != expected) {
            release();
            throw FileReplaced(this->path());
        }
    };
    check(open(beneath.folder, false), beneath.folderIdentity);
    QByteArray at = beneath.folder;
    const QList<QByteArray> parts = beneath.below.split('/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts[i].isEmpty()) continue;
        at += '/' + parts[i];
        const HANDLE handle = open(at, true);
        if (isReparsePoint(handle)) {
            release();
            throw FileReplaced(this->path());
        }
    }
    const HANDLE file = held.back();
    check(file, beneath.identity);
    held.pop_back();
    release();
    fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
}

std::string ReadOnlyFile::path() const { return shownPath(raw_).toStdString(); }

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) ::_close(fd_);
}

std::int64_t ReadOnlyFile::regularFileLength(const char* notRegularMessage) const {
    const HANDLE handle = handleOf(fd_);
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info)) {
        if (::GetFileType(handle) != FILE_TYPE_DISK)
            throw NotARegularFile(notRegularMessage + path());
        failWith(::GetLastError(), raw_);
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        throw NotARegularFile(FileError::fromErrno(EISDIR, path()));
    if (::GetFileType(handle) != FILE_TYPE_DISK) throw NotARegularFile(notRegularMessage + path());
    return (std::int64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

std::size_t ReadOnlyFile::read(char* buffer, std::size_t size) const {
    const HANDLE handle = handleOf(fd_);
    std::size_t done = 0;
    while (done < size) {
        // At an offset of its own, as pread on Linux: threads share nothing.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset_);
        at.OffsetHigh = static_cast<DWORD>(offset_ >> 32);
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(handle, buffer + done, piece, &got, &at)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            failWith(error, raw_);
        }
        if (got == 0) break;
        done += got;
        offset_ += got;
    }
    return done;
}

}  // namespace platform
