/*
 * Turns the connection security options into the names used on the command line and in settings, a
 * one-line note on what a connection leaves unprotected, and the keywords for Microsoft's ODBC
 * drivers. Two tables pair each enum value with its name, and the two templates search them in
 * either direction, so adding a value means adding one table entry.
 */
#include "core/catalogue/ConnectionSecurity.h"

#include <stdexcept>

#include "core/odbc/ConnectionString.h"

namespace catalogue {

namespace {

// Compares the name against each entry exactly and case-sensitively, so "Optional" or " off"
// yields nullopt.
template <typename Enum, size_t N>
std::optional<Enum> named(const std::pair<Enum, const char*> (&names)[N], const QString& name) {
    for (const auto& [value, text] : names)
        if (name == QLatin1String(text)) return value;
    return std::nullopt;
}

// The reverse lookup; a value absent from the table yields an empty string.
template <typename Enum, size_t N>
QString nameIn(const std::pair<Enum, const char*> (&names)[N], Enum wanted) {
    for (const auto& [value, text] : names)
        if (value == wanted) return QString::fromLatin1(text);
    return QString();
}

const std::pair<Encryption, const char*> kEncryptionNames[] = {{Encryption::Optional, "optional"},
                                                               {Encryption::Mandatory, "mandatory"},
                                                               {Encryption::Off, "off"}};
const std::pair<Authentication, const char*> kAuthenticationNames[] = {
    {Authentication::SqlServer, "sql"},
    {Authentication::Kerberos, "kerberos"},
    {Authentication::Ntlm, "ntlm"}};

}  // namespace

QString encryptionName(Encryption encryption) { return nameIn(kEncryptionNames, encryption); }

std::optional<Encryption> encryptionNamed(const QString& name) {
    return named(kEncryptionNames, name);
}

QString authenticationName(Authentication authentication) {
    return nameIn(kAuthenticationNames, authentication);
}

std::optional<Authentication> authenticationNamed(const QString& name) {
    return named(kAuthenticationNames, name);
}

QString certificateAuthorityValue(const ConnectionSecurity& security) {
    // An empty authority path means the system's list, written as "system".
    return security.certificateAuthority.isEmpty() ? QStringLiteral("system")
                                                   : security.certificateAuthority;
}

QString protectionNote(const ConnectionSecurity& security) {
    // FreeTDS refuses a server that cannot encrypt when encryption is
    // mandatory; with Optional it sends the login through TLS when the
    // server offers it and the rest in clear unless the server demands
    // encryption, which the driver does not tell. Short: the window shows
    // the note on one line beside its frame's title.
    switch (security.encryption) {
        case Encryption::Off:
            return QStringLiteral("The connection is not encrypted, not even the password.");
        case Encryption::Mandatory:
            // Mandatory with a checked certificate is the only case that returns an empty note.
            if (security.checksCertificate()) return QString();
            return QStringLiteral("The connection is encrypted but the server was not verified.");
        case Encryption::Optional:
            break;
    }
    // Optional comes here from the switch; only the certificate check changes its note.
    if (security.checksCertificate())
        return QStringLiteral("The server was verified; data may travel in clear.");
    return QStringLiteral("The server was not verified; data may travel in clear.");
}

const char* const kNoCertificateFileWithDriver17 =
    "ODBC Driver 17 for SQL Server checks the server's certificate only against the system's "
    "certificates: leave the certificate file empty, or use ODBC Driver 18 for SQL Server.";

std::string microsoftDriverKeywords(const ConnectionSecurity& security,
                                    odbc::MicrosoftDriver driver) {
    if (driver == odbc::MicrosoftDriver::None) return std::string();
    const bool v18 = driver == odbc::MicrosoftDriver::Version18;
    // A file counts only when the certificate is checked, so a file left in the settings with
    // encryption Off is ignored.
    const bool withFile = security.checksCertificate() && !security.certificateAuthority.isEmpty();
    // Driver 17 with a file is refused before any text is built, so the caller never gets a
    // partial string.
    if (withFile && !v18) throw std::invalid_argument(kNoCertificateFileWithDriver17);
    std::string encrypt;
    // Off has no branch of its own and maps like Optional; for example Driver 18, Mandatory,
    // checked, no file gives "Encrypt=Mandatory;TrustServerCertificate=No;".
    if (withFile)
        encrypt = "Strict";
    else if (security.encryption == Encryption::Mandatory)
        encrypt = v18 ? "Mandatory" : "Yes";
    else
        encrypt = v18 ? "Optional" : "No";
    std::string text = "Encrypt=" + encrypt +
                       ";TrustServerCertificate=" + (security.checksCertificate() ? "No;" : "Yes;");
    // ServerCertificate is added only with a file, which is also the only case that sets
    // Encrypt=Strict.
    if (withFile)
        text += odbc::attribute("ServerCertificate", security.certificateAuthority.toStdString());
    return text;
}

}  // namespace catalogue
