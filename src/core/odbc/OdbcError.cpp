/*
 * Builds OdbcError exceptions from ODBC diagnostics: fromHandle walks a handle's diagnostic
 * records from 1 until none is left, reading each narrow or wide through diagnosticRecord. It
 * joins their messages line by line and keeps the first record's state and native code, along with
 * every record's native code. check turns a failed return code into such an exception, and
 * hasNativeCode searches all the collected codes.
 */
#include "core/odbc/OdbcError.h"

#include <sqlext.h>

#include <QString>
#include <algorithm>
#include <vector>

namespace odbc {

OdbcError::OdbcError(std::string description, std::string sqlState, long nativeCode)
    : std::runtime_error(std::move(description)),
      sqlState_(std::move(sqlState)),
      nativeCode_(nativeCode) {}

namespace {

// One diagnostic record, read narrow or wide; false when there is none.
template <typename Char>
bool diagnosticRecord(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record,
                      std::string& state, SQLINTEGER& native, std::string& message) {
    const auto get = [&](Char* stateOut, std::vector<Char>& text, SQLSMALLINT& length) {
        if constexpr (sizeof(Char) == 1)
            return SQLGetDiagRec(handleType, handle, record, stateOut, &native, text.data(),
                                 static_cast<SQLSMALLINT>(text.size()), &length);
        else
            return SQLGetDiagRecW(handleType, handle, record, stateOut, &native, text.data(),
                                  static_cast<SQLSMALLINT>(text.size()), &length);
    };
    // Wide text is taken as UTF-16 and converted to UTF-8 through QString; narrow text is copied
    // as the driver gave it.
    const auto utf8 = [](const Char* text) {
        if constexpr (sizeof(Char) == 1)
            return std::string(reinterpret_cast<const char*>(text));
        else
            return QString::fromUtf16(reinterpret_cast<const char16_t*>(text)).toStdString();
    };
    Char stateText[6] = {0};
    SQLSMALLINT length = 0;
    std::vector<Char> text(1024);
    SQLRETURN diag = get(stateText, text, length);
    // length counts characters without the terminator, so a length equal to the buffer size still
    // means the message was cut; a 1500-character message, for example, gets a 1501-element
    // buffer.
    if (diag == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
        // The message did not fit: ask again with room for all of it.
        text.resize(static_cast<size_t>(length) + 1);
        diag = get(stateText, text, length);
    }
    // SQL_NO_DATA past the last record ends the caller's loop here.
    if (diag != SQL_SUCCESS && diag != SQL_SUCCESS_WITH_INFO) return false;
    state = utf8(stateText);
    message = utf8(text.data());
    return true;
}

}  // namespace

OdbcError OdbcError::fromHandle(SQLSMALLINT handleType, SQLHANDLE handle, const char* call,
                                SQLRETURN rc, bool wide) {
    std::string text;
    std::string firstState;
    long firstNative = 0;
    std::vector<long> natives;
    for (SQLSMALLINT record = 1;; ++record) {
        std::string state;
        SQLINTEGER native = 0;
        std::string message;
        const bool found =
            wide ? diagnosticRecord<SQLWCHAR>(handleType, handle, record, state, native, message)
                 : diagnosticRecord<SQLCHAR>(handleType, handle, record, state, native, message);
        if (!found) break;
        // The first record gives the error's SQLSTATE and main native code; later records add only
        // messages and codes.
        if (record == 1) {
            firstState = state;
            firstNative = native;
        }
        natives.push_back(native);
        if (!text.empty()) text += "\n";
        text += message;
    }
    // With no diagnostics at all, as with rc -2 (SQL_INVALID_HANDLE), the message names the call
    // and its return code.
    if (text.empty()) {
        text = std::string(call) + " failed (return code " + std::to_string(rc) + ")";
    }
    OdbcError error(std::move(text), std::move(firstState), firstNative);
    error.nativeCodes_ = std::move(natives);
    return error;
}

// Checks the first code and every record's code, so a match in a later record also counts.
bool OdbcError::hasNativeCode(long code) const {
    return nativeCode_ == code ||
           std::find(nativeCodes_.begin(), nativeCodes_.end(), code) != nativeCodes_.end();
}

void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char* call, bool wide) {
    // SQL_SUCCESS_WITH_INFO passes: warnings are not thrown and their records are left unread.
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) return;
    throw OdbcError::fromHandle(handleType, handle, call, rc, wide);
}

}  // namespace odbc
