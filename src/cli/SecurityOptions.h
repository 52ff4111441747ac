#pragma once

#include <QString>
#include <variant>

#include "core/catalogue/ConnectionSecurity.h"

class QCommandLineParser;

namespace cli {

// The connection options of the login window, for the command line:
//   --encrypt optional|mandatory|off   (default optional)
//   --ca-file PATH|system              check the server's certificate
//                                      against PATH or the system's list
//   --no-certificate-check             with --encrypt mandatory, which
//                                      otherwise checks against the system's list
//   --auth sql|kerberos|ntlm           (default sql)
void addSecurityOptions(QCommandLineParser& parser);

// The options given, or the usage problem of a wrong or contradictory value.
std::variant<catalogue::ConnectionSecurity, QString> securityOptions(
    const QCommandLineParser& parser);

// Whether any of them is given, even with its default value: then what the
// connection leaves unprotected is said.
bool securityOptionsGiven(const QCommandLineParser& parser);

// The general help's paragraph on them.
QString securityHelp();

}  // namespace cli
