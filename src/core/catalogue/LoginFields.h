#pragma once

#include <QString>
#include <string>

#include "core/catalogue/ConnectionSecurity.h"

namespace catalogue {

// The login as the login window holds it at one moment: server, port, user,
// password, database, the "Local Connection" box and the connection options.
struct LoginFields {
    QString server;
    QString port;
    QString user;
    QString password;
    QString database;
    bool localConnection = false;
    ConnectionSecurity security;
    // The ODBC driver by name (one of Microsoft's, when installed); empty:
    // "SQL Server", the string every other option keeps.
    QString driver;
};

// The connection string every operation opens:
//   local form (box ticked):  Driver={SQL Server};Server=S;Database=D;Uid=U;Pwd=W;
//   network form:             Driver={SQL Server};Server=S,P;Database=D;Uid=U;Pwd=W;
// Options other than the default add to that (and only then):
//   Encryption=require; (Mandatory) or Encryption=off; (Off), after Pwd;
//   CAFile=FILE; or CAFile=system; when the certificate is checked (the
//     ODBC layer moves it into a private FreeTDS configuration);
//   Kerberos: no Uid and Pwd, Trusted_Connection=Yes; instead;
//   NTLM: the user name as typed (DOMAIN\user), which FreeTDS takes as NTLM.
// Each value goes in exactly as typed, except that a value holding ";", "{"
// or "}", or beginning or ending with a blank, is enclosed in braces (each
// "}" doubled), so that no typed text can end a value early or add keywords.
//
// With one of Microsoft's drivers (odbc::microsoftDriverOf of the resolved
// driver: the login's driver, or what "SQL Server" is registered as) the
// string names the login's driver and says the options in that driver's
// keywords (catalogue::microsoftDriverKeywords) instead of FreeTDS's;
// Kerberos is then the current Windows account (SSPI) or ticket, and a
// Windows login by name and password is refused (kNoNtlmWithMicrosoftDriver).
std::string connectionStringFor(const LoginFields& login);
// The same for a driver already resolved (a name or a library path).
std::string connectionStringFor(const LoginFields& login, const std::string& resolvedDriver);
extern const char* const kNoNtlmWithMicrosoftDriver;

// True when the ODBC name "SQL Server" stands for SQLite's driver (the demo's
// and the tests' set-up): the database is then a file, and the server name,
// user name and password are passed on but never checked.
bool sqliteStandsIn();

// True when SQLite stands in and the login's database names no existing
// file. The driver is told to refuse such a login (NoCreat=1) rather than
// make a new, empty database of a mistyped path, and the windows say why.
bool namesMissingDatabaseFile(const LoginFields& login);

}  // namespace catalogue
