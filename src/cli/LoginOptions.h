#pragma once

#include <QString>
#include <functional>

#include "core/catalogue/ConnectionSecurity.h"
#include "core/catalogue/LoginFields.h"

class QCommandLineParser;

namespace cli {

// The login options every command takes (verify only with --key):
//   --server S --port P --user U --database D [--local] [--use-saved-password]
void addLoginOptions(QCommandLineParser& parser);

// The login option that is missing, as a usage problem; "" when none is.
QString missingLogin(const QCommandLineParser& parser);

// The login the options give. The password: with --use-saved-password the
// one the window saved for the same server, port and user (std::runtime_error
// when there is none); else the environment variable QUORVALE_PASSWORD, else
// `askPassword`. A Kerberos login takes none.
catalogue::LoginFields loginFrom(const QCommandLineParser& parser,
                                 const catalogue::ConnectionSecurity& security,
                                 const std::function<QString()>& askPassword);

}  // namespace cli
