#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// A failure of the file system; what() is the system's own message,
// for example "Permission denied", followed by the path.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;

    // From errno: "<strerror(errorNumber)>: <path>".
    static FileError fromErrno(int errorNumber, const std::string& path);

    // The errno it was made from; 0 when it was made from a text.
    int errorNumber() const { return errorNumber_; }

private:
    int errorNumber_ = 0;
};

// What was named is no file that can be read as one: it is missing, a
// folder, or a pipe or device.
class NotARegularFile : public FileError {
public:
    using FileError::FileError;
    explicit NotARegularFile(const FileError& error) : FileError(error) {}
};

// A file of a folder's listing that is no longer the file listed there: it
// or a folder on its way was replaced, by a symbolic link or another file.
class FileReplaced : public FileError {
public:
    explicit FileReplaced(const std::string& path);
};

}  // namespace platform
