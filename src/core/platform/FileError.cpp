#include "core/platform/FileError.h"

#include <cstring>

namespace platform {

FileError FileError::fromErrno(int errorNumber, const std::string& path) {
    return FileError(std::string(std::strerror(errorNumber)) + ": " + path);
}

}  // namespace platform
