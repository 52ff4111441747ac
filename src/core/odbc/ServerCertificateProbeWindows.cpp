// Windows: the probe asks GnuTLS, FreeTDS's library on Linux, why a
// certificate was refused. FreeTDS for Windows is built with another TLS
// library (or none), and the Windows SQL Server drivers say why themselves:
// there is nothing to add to the driver's message.
#include "core/odbc/ServerCertificateProbe.h"

namespace odbc {

std::string probeEncryptionRefusal(const ProbeRequest&) { return std::string(); }

}  // namespace odbc
