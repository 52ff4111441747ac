#pragma once

#include <functional>
#include <string>
#include <vector>

namespace odbc {

inline constexpr int kDefaultSqlServerPort = 1433;

// What the resolver needs to know about the machine's ODBC set-up.
struct DriverFacts {
    // The Driver= path of the driver registered under the name "SQL Server"
    // with unixODBC, or "" when no such driver is registered.
    std::string registeredSqlServerDriver;
    // The path of FreeTDS's ODBC library when it is installed, else "".
    std::string freeTdsLibrary;
    // The port appended when the server names neither a port nor an instance.
    int defaultPort = kDefaultSqlServerPort;
};

// Reads the facts from unixODBC (ODBCSYSINI, /etc/odbcinst.ini,
// ~/.odbcinst.ini) and from the usual driver folders.
DriverFacts currentDriverFacts();

// The folders where driver libraries are looked for, in order.
std::vector<std::string> driverFolders();

// The first existing file of this name in the given folders, else "".
std::string findDriverLibrary(const std::string& fileName,
                              const std::vector<std::string>& folders = driverFolders());

inline constexpr const char* kSqlServerDriverName = "SQL Server";

// Turns the program's connection string into the one handed to the driver
// manager:
// - with a registered "SQL Server" driver the string goes as it is (for
//   SQLite's driver with StepAPI=1 added, so that rows are read as they go,
//   and NoCreat=1, so that a database file that does not exist is refused
//   instead of made);
// - otherwise, when FreeTDS is installed, the driver is named by its path;
// - when the driver is FreeTDS, what FreeTDS 1.3 needs and the
//   Windows SQL Server driver does by itself is appended after the user's values:
//   Port=facts.defaultPort when the server names neither a port nor
//   an instance,
//   ClientCharset=UTF-8, TextSize=2147483647 and TDS_Version=7.4. Keywords
//   the string already holds are not repeated. A server given as "host,"
//   (an empty port) goes to the default port, as the Windows driver does.
//   Values are written the way FreeTDS reads braces ({value}, "}" not
//   doubled); a value holding "};", which FreeTDS cannot read, is refused
//   with an OdbcError.
//
// For FreeTDS, when `section` is given, *section gets where the string
// goes (host, and port or instance) and its Encryption= value. A string
// holding CAFile= (the server's certificate is to be checked) needs
// settings FreeTDS 1.3 reads only from a freetds.conf section: Server=
// then becomes Servername=<section->name>, CAFile= is left out, and
// section->caFile gets its value (see FreeTdsPrivateConf.h).
struct FreeTdsSection {
    std::string name;     // set by the caller
    bool filled = false;  // the driver is FreeTDS: what follows is set
    std::string host;
    std::string port;        // "" when none
    std::string instance;    // "" when none
    std::string caFile;      // a PEM file or "system"; "" when nothing is checked
    std::string encryption;  // "off", "request", "require"; "": the driver's default
};
std::string resolveConnectionString(const std::string& connectionString, const DriverFacts& facts,
                                    FreeTdsSection* section = nullptr);

// True when a driver path names FreeTDS's ODBC library.
bool isFreeTdsDriver(const std::string& driverPath);
// True when a driver path names SQLite's ODBC library.
bool isSqliteDriver(const std::string& driverPath);

// Microsoft's own ODBC drivers for SQL Server, which take keywords of their
// own for encryption and the Windows login (see catalogue::ConnectionSecurity).
enum class MicrosoftDriver { None, Version17, Version18 };
inline constexpr const char* kMicrosoftDriver17Name = "ODBC Driver 17 for SQL Server";
inline constexpr const char* kMicrosoftDriver18Name = "ODBC Driver 18 for SQL Server";
// Which of them a driver is, by its name (Windows' SQLDrivers) or by its
// library's path (Linux: libmsodbcsql-17..., libmsodbcsql-18...). Windows'
// old "SQL Server" driver is not one of them.
MicrosoftDriver microsoftDriverOf(const std::string& nameOrPath);
// The names of Microsoft's drivers the driver manager lists (SQLDrivers),
// the newest first; empty when none is installed.
std::vector<std::string> installedMicrosoftDrivers();

// Calls `visit` with the name and the attributes ("Key=value\0...") of each
// driver the driver manager lists (SQLDrivers), until it returns false.
void forEachDriver(
    const std::function<bool(const char* name, const char* attributes, int length)>& visit);

}  // namespace odbc
