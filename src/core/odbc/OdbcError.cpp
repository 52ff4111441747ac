#include "core/odbc/OdbcError.h"

#include <sqlext.h>

#include <algorithm>
#include <vector>

namespace odbc {

OdbcError::OdbcError(std::string description, std::string sqlState, long nativeCode)
    : std::runtime_error(std::move(description)),
      sqlState_(std::move(sqlState)),
      nativeCode_(nativeCode) {}

OdbcError OdbcError::fromHandle(SQLSMALLINT handleType, SQLHANDLE handle, const char* call,
                                SQLRETURN rc) {
    std::string text;
    std::string firstState;
    long firstNative = 0;
    std::vector<long> natives;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::vector<SQLCHAR> message(1024);
        SQLRETURN diag = SQLGetDiagRec(handleType, handle, record, state, &native, message.data(),
                                       static_cast<SQLSMALLINT>(message.size()), &length);
        if (diag == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
            // The message did not fit: ask again with room for all of it.
            message.resize(static_cast<size_t>(length) + 1);
            diag = SQLGetDiagRec(handleType, handle, record, state, &native, message.data(),
                                 static_cast<SQLSMALLINT>(message.size()), &length);
        }
        if (diag != SQL_SUCCESS && diag != SQL_SUCCESS_WITH_INFO) break;
        if (record == 1) {
            firstState = reinterpret_cast<const char*>(state);
            firstNative = native;
        }
        natives.push_back(native);
        if (!text.empty()) text += "\n";
        text += reinterpret_cast<const char*>(message.data());
    }
    if (text.empty()) {
        text = std::string(call) + " failed (return code " + std::to_string(rc) + ")";
    }
    OdbcError error(std::move(text), std::move(firstState), firstNative);
    error.nativeCodes_ = std::move(natives);
    return error;
}

bool OdbcError::hasNativeCode(long code) const {
    return nativeCode_ == code ||
           std::find(nativeCodes_.begin(), nativeCodes_.end(), code) != nativeCodes_.end();
}

void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char* call) {
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) return;
    throw OdbcError::fromHandle(handleType, handle, call, rc);
}

}  // namespace odbc
