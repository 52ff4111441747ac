#include "core/platform/FileError.h"

#include <cstring>

namespace platform {

FileError FileError::fromErrno(int errorNumber, const std::string& path) {
    FileError error(std::string(std::strerror(errorNumber)) + ": " + path);
    error.errorNumber_ = errorNumber;
    return error;
}

}  // namespace platform
