#include "core/odbc/DriverResolver.h"

#ifndef _WIN32
#include <odbcinst.h>
#endif
#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/odbc/ConnectionString.h"
#include "core/odbc/Environment.h"
#include "core/odbc/OdbcError.h"

namespace odbc {

namespace {

std::vector<std::string> splitFolders(const std::string& list) {
    std::vector<std::string> folders;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) folders.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

bool namesSqlServerDriver(std::string value) {
    if (value.size() >= 2 && value.front() == '{' && value.back() == '}')
        value = value.substr(1, value.size() - 2);
    return equalsIgnoringCase(value, kSqlServerDriverName);
}

// A value as FreeTDS 1.3 reads it: in braces when it must be, but without
// doubling "}" (FreeTDS keeps both), since it ends a braced value only at a
// "}" followed by ";". A value holding "};" cannot be written at all: it
// would end early and let the rest be read as keywords.
std::string freeTdsAttribute(const std::string& keyword, const std::string& value) {
    if (value.find("};") != std::string::npos)
        throw OdbcError(
            "The value of " + keyword + " holds \"};\", which the FreeTDS driver cannot take.",
            "HY024", 0);
    const std::string formatted = formatValue(value);
    if (formatted == value) return keyword + "=" + value + ";";
    return keyword + "={" + value + "};";
}

}  // namespace

bool isFreeTdsDriver(const std::string& driverPath) {
    const std::string file = std::filesystem::path(driverPath).filename().string();
    return file.rfind("libtdsodbc", 0) == 0;
}

bool isSqliteDriver(const std::string& driverPath) {
    const std::string file = std::filesystem::path(driverPath).filename().string();
    return file.rfind("libsqlite3odbc", 0) == 0;
}

MicrosoftDriver microsoftDriverOf(const std::string& nameOrPath) {
    if (equalsIgnoringCase(nameOrPath, kMicrosoftDriver17Name)) return MicrosoftDriver::Version17;
    if (equalsIgnoringCase(nameOrPath, kMicrosoftDriver18Name)) return MicrosoftDriver::Version18;
    const std::string file = std::filesystem::path(nameOrPath).filename().string();
    if (file.rfind("libmsodbcsql-17", 0) == 0) return MicrosoftDriver::Version17;
    if (file.rfind("libmsodbcsql-18", 0) == 0) return MicrosoftDriver::Version18;
    return MicrosoftDriver::None;
}

void forEachDriver(
    const std::function<bool(const char* name, const char* attributes, int length)>& visit) {
    char name[256];
    char attributes[4096];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT attributesLength = 0;
    for (SQLUSMALLINT direction = SQL_FETCH_FIRST;; direction = SQL_FETCH_NEXT) {
        const SQLRETURN rc = ::SQLDrivers(
            environment(), direction, reinterpret_cast<SQLCHAR*>(name), sizeof name, &nameLength,
            reinterpret_cast<SQLCHAR*>(attributes), sizeof attributes, &attributesLength);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return;
        if (!visit(name, attributes, attributesLength)) return;
    }
}

std::vector<std::string> installedMicrosoftDrivers() {
    std::vector<std::string> names;
    forEachDriver([&](const char* name, const char*, int) {
        if (microsoftDriverOf(name) != MicrosoftDriver::None) names.emplace_back(name);
        return true;
    });
    // "ODBC Driver 18 ..." sorts after "... 17 ...": the newest goes first.
    std::sort(names.rbegin(), names.rend());
    return names;
}

#ifndef _WIN32  // Windows: DriverFactsWindows.cpp
std::vector<std::string> driverFolders() { return splitFolders(QUORVALE_ODBC_DRIVER_DIRS); }
#endif

std::string findDriverLibrary(const std::string& fileName,
                              const std::vector<std::string>& folders) {
    for (const auto& folder : folders) {
        std::filesystem::path candidate = std::filesystem::path(folder) / fileName;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
    }
    return "";
}

#ifndef _WIN32  // Windows: DriverFactsWindows.cpp
DriverFacts currentDriverFacts() {
    DriverFacts facts;
    char path[4096] = {0};
    int length = SQLGetPrivateProfileString(kSqlServerDriverName, "Driver", "", path, sizeof(path),
                                            "ODBCINST.INI");
    if (length > 0) facts.registeredSqlServerDriver.assign(path, static_cast<size_t>(length));
    facts.freeTdsLibrary = findDriverLibrary("libtdsodbc.so");
    return facts;
}
#endif

namespace {

// Host, port and instance as FreeTDS's ODBC driver reads a Server= value:
// "host\instance", "host,port" or "host".
void splitServer(const std::string& server, FreeTdsSection& section) {
    const size_t backslash = server.find('\\');
    const size_t comma = server.find(',');
    if (backslash != std::string::npos) {
        section.host = server.substr(0, backslash);
        section.instance = server.substr(backslash + 1);
    } else if (comma != std::string::npos && std::atoi(server.c_str() + comma + 1) > 0) {
        section.host = server.substr(0, comma);
        section.port = std::to_string(std::atoi(server.c_str() + comma + 1));
    } else {
        section.host = server;
    }
}

}  // namespace

std::string resolveConnectionString(const std::string& connectionString, const DriverFacts& facts,
                                    FreeTdsSection* section) {
    const ConnectionString parsed = ConnectionString::parse(connectionString);
    const auto driver = parsed.value("Driver");
    if (!driver || !namesSqlServerDriver(*driver)) return connectionString;

    std::string driverToUse;
    if (!facts.registeredSqlServerDriver.empty()) {
        // An administrator's registration wins; only FreeTDS needs our help,
        // and SQLite's driver (the stand-in of the demo and the tests) two
        // hints: read rows one by one as they are stepped through, instead of
        // loading the whole result, every value written out in hexadecimal,
        // before the first row; and open only a database that exists, since
        // a mistyped path would otherwise become a new, empty database.
        if (isSqliteDriver(facts.registeredSqlServerDriver)) {
            std::string hinted = connectionString;
            if (!hinted.empty() && hinted.back() != ';') hinted += ';';
            if (!parsed.has("StepAPI")) hinted += "StepAPI=1;";
            if (!parsed.has("NoCreat")) hinted += "NoCreat=1;";
            return hinted;
        }
        if (!isFreeTdsDriver(facts.registeredSqlServerDriver)) return connectionString;
    } else if (!facts.freeTdsLibrary.empty()) {
        driverToUse = facts.freeTdsLibrary;  // named by its path: no ODBC set-up needed
    } else {
        return connectionString;  // the driver manager will say what is missing
    }

    // FreeTDS reads "host," (an empty port) as a host name of its own; the
    // Windows SQL Server driver takes it as the default port. And it reads everything
    // after a "\" as the instance, so "host\INSTANCE,1500" would ask for an
    // instance named "INSTANCE,1500": with a port given, the Windows driver
    // goes straight to that port, and so does this.
    const std::string original = parsed.value("Server").value_or("");
    std::string server = original;
    std::string port;
    const size_t comma = server.rfind(',');
    if (comma != std::string::npos) {
        port = server.substr(comma + 1);
        if (port.find_first_not_of(' ') == std::string::npos) port.clear();
        server.erase(comma);
        const size_t backslash = server.find('\\');
        if (!port.empty() && backslash != std::string::npos) {
            server.erase(backslash);  // the port names the instance's listener
        } else if (!port.empty()) {
            server = original;  // "host,port": FreeTDS reads that itself
        }
    }

    const auto caFile = parsed.value("CAFile");
    const bool toSection = section != nullptr && caFile.has_value();
    std::string resolved;
    for (const auto& [keyword, value] : parsed.attributes()) {
        if (toSection && equalsIgnoringCase(keyword, "CAFile")) continue;
        if (toSection && equalsIgnoringCase(keyword, "Server")) {
            resolved += attribute("Servername", section->name);
        } else if (equalsIgnoringCase(keyword, "Driver")) {
            // A driver's name goes in braces; a library path as it is.
            resolved += driverToUse.empty() ? keyword + "={" + value + "};"
                                            : attribute(keyword, driverToUse);
        } else if (equalsIgnoringCase(keyword, "Server")) {
            resolved += freeTdsAttribute(keyword, server);
        } else {
            resolved += freeTdsAttribute(keyword, value);
        }
    }
    const bool namesPort = server.find(',') != std::string::npos;
    const bool namesInstance = server.find('\\') != std::string::npos;
    std::string portToAdd;
    if (!parsed.has("Port")) {
        if (!namesPort && !port.empty())
            portToAdd = port;
        else if (!namesPort && !namesInstance)
            portToAdd = std::to_string(facts.defaultPort);
        if (!portToAdd.empty()) resolved += attribute("Port", portToAdd);
    }
    if (section != nullptr) {
        section->filled = true;
        splitServer(server, *section);
        if (section->port.empty() && section->instance.empty()) section->port = portToAdd;
        section->encryption = parsed.value("Encryption").value_or("");
        if (toSection) section->caFile = *caFile;
    }
    if (!parsed.has("ClientCharset")) resolved += attribute("ClientCharset", "UTF-8");
    if (!parsed.has("TextSize")) resolved += attribute("TextSize", "2147483647");
    if (!parsed.has("TDS_Version")) resolved += attribute("TDS_Version", "7.4");
    return resolved;
}

}  // namespace odbc
