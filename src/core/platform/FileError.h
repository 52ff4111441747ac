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
};

}  // namespace platform
