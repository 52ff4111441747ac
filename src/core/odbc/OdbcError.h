#pragma once

#include <sql.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace odbc {

// A failed ODBC call. what() is the driver's own diagnostic text: every
// diagnostic record, one per line, exactly as the driver and the driver
// manager supplied them.
class OdbcError : public std::runtime_error {
public:
    OdbcError(std::string description, std::string sqlState, long nativeCode);

    const std::string& sqlState() const { return sqlState_; }
    long nativeCode() const { return nativeCode_; }
    // True when any of its records has this native error number (a server's
    // error is not always the first record).
    bool hasNativeCode(long code) const;

    // Collects the diagnostic records of a handle into an exception. `call`
    // names the function for the rare case that the driver left no record.
    // `wide`: the handle belongs to a connection made through the wide entry
    // point, whose records are read wide (see Connection::Handle::execDirect).
    static OdbcError fromHandle(SQLSMALLINT handleType, SQLHANDLE handle, const char* call,
                                SQLRETURN rc, bool wide = false);

private:
    std::string sqlState_;
    long nativeCode_;
    std::vector<long> nativeCodes_;  // of every record
};

// Throws OdbcError when rc is neither SQL_SUCCESS nor SQL_SUCCESS_WITH_INFO.
void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char* call,
           bool wide = false);

}  // namespace odbc
