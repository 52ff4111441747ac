/*
 * Registers the connection options on a QCommandLineParser and turns the ones given into a
 * catalogue::ConnectionSecurity, starting from that type's defaults and changing only what was
 * set. securityOptions reads --encrypt first, because the certificate rules depend on the chosen
 * encryption, then --ca-file and --no-certificate-check, then --auth. It stops at the first wrong
 * or contradictory value and returns it as a usage message instead of the settings. The option
 * names read here and in securityOptionsGiven must match the ones addSecurityOptions registers.
 */
#include "cli/SecurityOptions.h"

#include <QCommandLineParser>

namespace cli {

using catalogue::ConnectionSecurity;
using catalogue::Encryption;

void addSecurityOptions(QCommandLineParser& parser) {
    parser.addOption(
        {QStringLiteral("encrypt"),
         QStringLiteral("Encryption: optional (the default: the login is encrypted when the "
                        "server can, the data only when the server demands it), mandatory (all "
                        "of it, or no connection; checks the certificate against the system's "
                        "list unless --ca-file or --no-certificate-check says otherwise) or off."),
         QStringLiteral("MODE")});
    parser.addOption({QStringLiteral("ca-file"),
                      QStringLiteral("Check the server's certificate and its name against the "
                                     "certificate authorities of this PEM file, or of the "
                                     "system's list with \"system\"."),
                      QStringLiteral("PATH")});
    parser.addOption({QStringLiteral("no-certificate-check"),
                      QStringLiteral("Do not check the server's certificate (anyone between you "
                                     "and the server could read everything).")});
    parser.addOption(
        {QStringLiteral("auth"),
         QStringLiteral("Authentication: sql (a SQL Server login, the default), kerberos (the "
                        "Windows account of your current Kerberos ticket: no --user, no "
                        "password) or ntlm (a Windows account: --user DOMAIN\\user and its "
                        "password)."),
         QStringLiteral("METHOD")});
}

// The caller tells the result apart by which alternative the variant holds. For example,
// "--encrypt mandatory" alone checks the certificate against the system's list, adding
// --no-certificate-check turns that check off, and "--encrypt off --ca-file x" is refused.
std::variant<ConnectionSecurity, QString> securityOptions(const QCommandLineParser& parser) {
    ConnectionSecurity security;
    const QString encrypt = parser.value(QStringLiteral("encrypt"));
    if (parser.isSet(QStringLiteral("encrypt"))) {
        // An unknown name gives an empty optional, so "--encrypt yes" returns the usage message
        // and no settings.
        const auto encryption = catalogue::encryptionNamed(encrypt);
        if (!encryption)
            return QStringLiteral("--encrypt takes optional, mandatory or off, not \"%1\".")
                .arg(encrypt);
        security.encryption = *encryption;
    }
    const bool noCheck = parser.isSet(QStringLiteral("no-certificate-check"));
    if (parser.isSet(QStringLiteral("ca-file"))) {
        const QString file = parser.value(QStringLiteral("ca-file"));
        // An empty PATH (--ca-file "") is refused rather than taken as the system's list.
        if (file.isEmpty()) return QStringLiteral("--ca-file needs a PATH or \"system\".");
        if (noCheck) return QStringLiteral("--ca-file and --no-certificate-check contradict.");
        // Encryption was settled above, so this conflict is caught whatever order the options had
        // on the command line.
        if (security.encryption == Encryption::Off)
            return QStringLiteral("--ca-file has no use with --encrypt off.");
        security.checkCertificate = true;
        // With "system", certificateAuthority keeps its default and the check uses the system's
        // list.
        if (file != QLatin1String("system")) security.certificateAuthority = file;
    } else {
        // Without --ca-file, only mandatory encryption checks the certificate. With optional or
        // off it stays unchecked, so --no-certificate-check is accepted there without effect.
        security.checkCertificate = security.encryption == Encryption::Mandatory && !noCheck;
    }
    if (parser.isSet(QStringLiteral("auth"))) {
        const QString method = parser.value(QStringLiteral("auth"));
        const auto authentication = catalogue::authenticationNamed(method);
        if (!authentication)
            return QStringLiteral("--auth takes sql, kerberos or ntlm, not \"%1\".").arg(method);
        security.authentication = *authentication;
    }
    return security;
}

// An option counts even at its default value, so "--auth sql" alone makes this true.
bool securityOptionsGiven(const QCommandLineParser& parser) {
    for (const char* option : {"encrypt", "ca-file", "no-certificate-check", "auth"})
        if (parser.isSet(QString::fromLatin1(option))) return true;
    return false;
}

QString securityHelp() {
    return QStringLiteral(
        "Connection options (with the login options): --encrypt optional|mandatory|off\n"
        "--ca-file PATH|system --no-certificate-check --auth sql|kerberos|ntlm. Without\n"
        "them the connection is made as FreeTDS makes it by default: the server's\n"
        "certificate is not checked. With any of them, what the connection leaves\n"
        "unprotected is said once on standard error.");
}

}  // namespace cli
