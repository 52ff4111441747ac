/*
 * Turns an errno value and a path into a FileError message.
 */
#include "platform/FileError.h"

#include <cstring>

FileError FileError::fromErrno(int errorNumber, const std::string& path) {
    return FileError(std::string(std::strerror(errorNumber)) + ": " + path);
}
