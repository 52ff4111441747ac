#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

// The one place where the program lists folders and reads and writes files.
// Names and paths are the bytes the file system holds (QFile::encodeName of
// a path the user typed); errors are FileError with the system's message.

// One entry of a folder listing.
struct FolderEntry {
    QByteArray name;  // as stored: not necessarily valid text
    enum class Kind { Folder, File, Link, Other, Unknown } kind = Kind::Unknown;

    bool isDotOrDotDot() const { return name == "." || name == ".."; }
    bool isHidden() const { return name.startsWith('.'); }
};

// Which file a name led to: the same device and inode is the same file,
// whatever name it has since been given.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Lists a folder in the file system's order. Unlike a bare readdir() loop it
// tells a read that failed (FileError) from the end of the listing (false),
// so a folder is never passed up half-listed as if it were complete. Its
// errors show the folder as platform::shownPath does: one line, every byte.
class FolderListing {
public:
    // Throws FileError when the folder cannot be opened.
    explicit FolderListing(const QByteArray& folder);
    ~FolderListing();
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    // The next entry, "." and ".." included; false at the end.
    bool next(FolderEntry& entry);
    // The folder's own identity, and that of an entry of it (a link's own,
    // never what it leads to). Throw FileError.
    FileIdentity identity() const;
    FileIdentity identityOf(const QByteArray& name) const;

private:
    QByteArray folder_;
    void* dir_ = nullptr;  // DIR*
};

// What stat() says of a path: nothing there, a folder, a regular file or
// something else. Follows symbolic links. Throws FileError for a failure
// other than "no such file" (a folder that cannot be looked into, say).
enum class PathKind { Missing, Folder, RegularFile, Link, Other };
PathKind kindOf(const QByteArray& path);
// The same, without following a final symbolic link: the one that answers
// Link.
PathKind kindOfLink(const QByteArray& path);

class AsideRun;

// A file written beside its target and renamed over it by commit(). Until
// then the target is untouched, and a file that is never committed is
// removed again, so a failure leaves neither a part file nor a truncated
// target behind. Errors name the target, which is what the user knows.
class AsideFile {
public:
    explicit AsideFile(const QString& target);
    // The target as the bytes of its path.
    explicit AsideFile(const QByteArray& target);
    // One of the files of `run`, in its folder: the run's lock covers it.
    AsideFile(const QByteArray& target, const AsideRun& run);
    ~AsideFile();
    AsideFile(const AsideFile&) = delete;
    AsideFile& operator=(const AsideFile&) = delete;

    void write(std::span<const char> bytes);
    // Syncs the file, closes it (a delayed write error shows up here) and
    // renames it over the target: finishWriting() and renameOverTarget()
    // with the file's own fsync between them. An AsideBatch does the same
    // for many files with one sync.
    void commit();
    // Closes the file once all its bytes are written. A regular file of the
    // user's own that it will replace passes on its permission bits, never
    // setuid, setgid, sticky or world-write; anything else at the name
    // leaves the new file the mode any new file gets (0666 less the umask).
    void finishWriting();
    // After finishWriting(): syncs the file's bytes on their own, for a file
    // system where a sync of the whole file system promises nothing.
    void syncFinished() const;
    // After finishWriting() (and a sync of its bytes): renames the file over
    // its target.
    void renameOverTarget();

    const QByteArray& target() const { return targetPath_; }
    std::int64_t size() const { return written_; }

    // Removes the aside files in `folder` that a killed run left behind (none
    // that a running export is writing).
    static void removeLeftovers(const QString& folder);

    // Removes every aside file not yet committed or removed, for a process
    // that must end while a write is stuck (its destructor never runs).
    static void removeUnfinished();

private:
    AsideFile(const QByteArray& target, const AsideRun* run);
    void keepReplacedPermissions() const;
    void close();
    [[noreturn]] void fail(int errorNumber) const;

    QByteArray targetPath_;
    QByteArray asidePath_;
    int fd_ = -1;
    std::int64_t written_ = 0;
    bool committed_ = false;
    bool registered_ = false;  // listed for removeUnfinished() on its own
};

// The aside files of one run in one folder. While it lives it holds a lock
// on ".quorvale-<process>.lock" in the folder, which tells removeLeftovers()
// of any process that the part files of this process there are being
// written: one lock for the run instead of one for each file. The lock file
// goes when the run ends. Where no lock can be had, each file takes its own.
class AsideRun {
public:
    explicit AsideRun(const QString& folder);
    ~AsideRun();
    AsideRun(const AsideRun&) = delete;
    AsideRun& operator=(const AsideRun&) = delete;

    bool holdsLock() const { return fd_ >= 0; }

private:
    QByteArray folder_;
    QByteArray lockPath_;
    int fd_ = -1;
};

// A file opened for reading only, closed when it goes out of scope.
class ReadOnlyFile {
public:
    // A FIFO does not block the open. The path is the bytes the file system
    // holds; a path the user typed is QFile::encodeName of it. A missing file
    // is a NotARegularFile error, as are a folder and a pipe or device when
    // their length is asked.
    explicit ReadOnlyFile(const QByteArray& path);
    explicit ReadOnlyFile(const QString& path);
    // The file at `below` (a relative path) inside `folder`, reached without
    // following a symbolic link anywhere below the folder, and only when
    // the folder and the file are still the ones a listing saw: else a
    // FileReplaced error naming `path`, the path the user was shown.
    struct Beneath {
        QByteArray folder;
        FileIdentity folderIdentity;
        QByteArray below;
        FileIdentity identity;
    };
    ReadOnlyFile(const QByteArray& path, const Beneath& beneath);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // The length of a regular file. A folder is refused with the system's
    // "Is a directory"; a pipe or device, whose length says nothing about
    // what it delivers, with `notRegularMessage` followed by the path.
    std::int64_t regularFileLength(const char* notRegularMessage) const;

    // Reads up to `size` bytes, fewer only at the end of the file.
    std::size_t read(char* buffer, std::size_t size) const;

    // The path as messages show it (platform::shownPath), made only when a
    // message needs it.
    std::string path() const;

private:
    QByteArray raw_;
    int fd_ = -1;
    mutable std::int64_t offset_ = 0;  // of the next read
};

}  // namespace platform
