#pragma once

#include <QString>
#include <optional>
#include <string>

#include "core/odbc/DriverResolver.h"

namespace catalogue {

// How much the connection to the server is encrypted. Optional is FreeTDS's
// own default: the login is encrypted when the server can, the rest only
// when the server demands it. Mandatory refuses a server that cannot
// encrypt everything; Off encrypts nothing (for a server without TLS).
enum class Encryption { Optional, Mandatory, Off };

// Who logs in: a SQL Server login (user and password), the Windows account
// of the current Kerberos ticket, or a Windows account given as
// DOMAIN\user and its password (NTLM).
enum class Authentication { SqlServer, Kerberos, Ntlm };

// The security options of a login. The default is exactly the connection
// the program always made: Optional, no certificate check, SQL Server login.
struct ConnectionSecurity {
    Encryption encryption = Encryption::Optional;
    // The server's certificate is checked against the certificate authority
    // (and its name against the server's); nothing with encryption Off.
    bool checkCertificate = false;
    // A PEM file of the authorities to trust; empty: the system's list.
    QString certificateAuthority;
    Authentication authentication = Authentication::SqlServer;

    bool operator==(const ConnectionSecurity&) const = default;
    // The certificate is checked when encryption may happen at all.
    bool checksCertificate() const { return checkCertificate && encryption != Encryption::Off; }
};

// The names used on the command line and in the settings store:
// "optional", "mandatory", "off"; "sql", "kerberos", "ntlm".
QString encryptionName(Encryption encryption);
std::optional<Encryption> encryptionNamed(const QString& name);
QString authenticationName(Authentication authentication);
std::optional<Authentication> authenticationNamed(const QString& name);

// The value of the CAFile connection-string keyword: the file, or "system".
QString certificateAuthorityValue(const ConnectionSecurity& security);

// What a working connection with these options leaves unprotected, in one
// sentence for the login window and the command line; "" when the
// connection is encrypted and the server's certificate was checked.
QString protectionNote(const ConnectionSecurity& security);

// The keywords by which Microsoft's ODBC Driver 17 or 18 for SQL Server is
// told these options, for the connection string after the login's
// credentials (Microsoft's page "DSN and Connection String Keywords and
// Attributes"):
//   Encrypt=Mandatory (17: Yes) for Mandatory, Encrypt=Optional (17: No)
//     for Optional and for Off: the driver always encrypts the login, and
//     Driver 18 would otherwise default to Mandatory;
//   TrustServerCertificate=No when the certificate is checked, else Yes;
//   with an authority file (Driver 18 only): ServerCertificate=FILE and
//     Encrypt=Strict, the only mode in which the driver reads that file.
// Throws std::invalid_argument (kNoCertificateFileWithDriver17) for an
// authority file with Driver 17, which checks against the system's
// certificates only. Nothing for MicrosoftDriver::None.
extern const char* const kNoCertificateFileWithDriver17;
std::string microsoftDriverKeywords(const ConnectionSecurity& security,
                                    odbc::MicrosoftDriver driver);

}  // namespace catalogue
