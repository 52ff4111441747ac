#include "upload/ImportBlobFile.h"

#include <fcntl.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/FileError.h"
#include "platform/odbc/AdoType.h"
#include "platform/odbc/Connection.h"
#include "platform/odbc/Statement.h"

namespace ModImageBlob {

namespace {

// An open file descriptor, closed when it goes out of scope.
class OpenFile {
public:
    explicit OpenFile(const QString& path) : path_(path.toStdString()) {
        // O_NONBLOCK keeps a FIFO from blocking the open; it changes nothing
        // for a regular file.
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) throw FileError::fromErrno(errno, path_);
    }
    ~OpenFile() { ::close(fd_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // The length of a regular file. Anything else is refused: a folder, and
    // also a pipe or device, whose length says nothing about what it delivers.
    std::int64_t length() const {
        struct stat info;
        if (::fstat(fd_, &info) != 0) throw FileError::fromErrno(errno, path_);
        if (S_ISDIR(info.st_mode)) throw FileError::fromErrno(EISDIR, path_);
        if (!S_ISREG(info.st_mode)) throw FileError(kNotARegularFile + path_);
        return static_cast<std::int64_t>(info.st_size);
    }

    // Reads up to `size` bytes, fewer only at the end of the file.
    std::size_t read(char* buffer, std::size_t size) const {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd_, buffer + done, size - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw FileError::fromErrno(errno, path_);
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};

// Refuses a field that is not binary, looking at its description only: the
// query asks for no row.
void checkFieldIsBinary(odbc::Connection& connection, const TableRef& table, const QString& field) {
    odbc::Statement statement(connection);
    statement.execute(
        (SelectFieldQuery(table, field, QuoteStyleOf(connection)) + QStringLiteral(" WHERE 1=0"))
            .toStdString());
    const int type = statement.describe(0).adoType;
    if (!odbc::isBlobType(type))
        throw std::runtime_error(std::string(kNotABlobField) + std::to_string(type));
}

}  // namespace

bool ImportBlobFile(odbc::Connection& connection, const TableRef& table, const QString& field,
                    const QString& path, Progress& progress) {
    checkFieldIsBinary(connection, table, field);

    const OpenFile file(path);
    const std::int64_t length = file.length();
    if (length == 0) return false;
    if (length > kLargestFile) throw FileError(kFileTooLarge + file.path());

    const std::int64_t leading = length % kImportBlockSize;
    const std::int64_t blocks = length / kImportBlockSize;
    std::vector<char> buffer(static_cast<std::size_t>(kImportBlockSize));
    bool barStarted = false;
    auto startBar = [&] {
        progress.setMaximum(1);
        if (blocks > 1) progress.setMaximum(static_cast<double>(blocks));
        progress.setMinimum(0);
        progress.setValue(0);
        barStarted = true;
    };
    auto changed = [&] { return FileError(kFileChanged + file.path()); };

    // Every piece is read in full; a file that ends early has shrunk since
    // its length was taken, and the statement is cancelled.
    std::int64_t read = 0;
    auto nextPiece = [&]() -> std::span<const char> {
        const bool isLeading = read == 0 && leading > 0;
        if (!isLeading && !barStarted) startBar();
        const auto wanted = static_cast<std::size_t>(isLeading ? leading : kImportBlockSize);
        if (file.read(buffer.data(), wanted) != wanted) throw changed();
        read += static_cast<std::int64_t>(wanted);
        return std::span<const char>(buffer.data(), wanted);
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
    };

    const QuoteStyle style = QuoteStyleOf(connection);
    const QString insert = QStringLiteral("INSERT INTO ") + QualifiedName(table, style) +
                           QStringLiteral(" (") + QuoteIdentifier(field, style) +
                           QStringLiteral(") VALUES (?)");
    odbc::Statement statement(connection);
    statement.executeWithStreamedParameter(insert.toStdString(), length, SQL_LONGVARBINARY,
                                           nextPiece, afterPiece);
    return true;
}

}  // namespace ModImageBlob
