#include "core/platform/FileError.h"

#include <cstring>

namespace platform {

FileError FileError::fromErrno(int errorNumber, const std::string& path) {
    FileError error(std::string(std::strerror(errorNumber)) + ": " + path);
    error.errorNumber_ = errorNumber;
    return error;
}

// Said of a listed file that was swapped since: the path goes before it.
constexpr const char* kReplacedSinceListed =
    " was replaced since the folder was read; it was not stored.";

FileReplaced::FileReplaced(const std::string& path) : FileError(path + kReplacedSinceListed) {}

}  // namespace platform
