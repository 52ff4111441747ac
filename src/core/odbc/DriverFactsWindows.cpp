// Windows: what the driver manager knows of its drivers comes from
// SQLDrivers (the names installed under ODBCINST.INI in the registry, and
// each driver's attributes). A driver library is named by its path only
// where one says Driver= (Wine passes the host's unixODBC set-up through);
// Windows' own "SQL Server" driver is named by its name.
#include <sqlext.h>

#include "core/odbc/ConnectionString.h"
#include "core/odbc/DriverResolver.h"
#include "core/odbc/Environment.h"

namespace odbc {

namespace {

// The value of `key` among attributes written "key=value\0...\0\0".
std::string attributeValue(const char* attributes, SQLSMALLINT length, const std::string& key) {
    const char* end = attributes + length;
    for (const char* at = attributes; at < end && *at != '\0';) {
        const std::string pair(at);
        if (pair.size() > key.size() && pair[key.size()] == '=' &&
            equalsIgnoringCase(pair.substr(0, key.size()), key))
            return pair.substr(key.size() + 1);
        at += pair.size() + 1;
    }
    return std::string();
}

}  // namespace

std::vector<std::string> driverFolders() { return {}; }

DriverFacts currentDriverFacts() {
    DriverFacts facts;
    forEachDriver([&](const char* name, const char* attributes, int length) {
        if (!equalsIgnoringCase(name, kSqlServerDriverName)) return true;
        const std::string library =
            attributeValue(attributes, static_cast<SQLSMALLINT>(length), "Driver");
        facts.registeredSqlServerDriver = library.empty() ? std::string(name) : library;
        return false;
    });
    return facts;
}

}  // namespace odbc
