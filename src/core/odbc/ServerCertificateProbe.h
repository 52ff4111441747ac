#pragma once

#include <string>

namespace odbc {

// Why FreeTDS refused a login at the encryption stage. FreeTDS 1.3 says only
// "Adaptive Server connection failed" for a certificate it does not accept
// and for a server whose encryption does not match the client's, so after
// such a refusal the program asks the server itself: it sends a PRELOGIN
// as FreeTDS did and, when the server offers TLS, makes the TLS handshake
// inside PRELOGIN packets (as MS-TDS carries it) with GnuTLS, the library
// Debian's FreeTDS checks certificates with, against the same authorities,
// and reads the verdict. The probe sends no login and no password.
struct ProbeRequest {
    std::string host;
    int port = 0;
    // What FreeTDS sent in PRELOGIN: "off" (ENCRYPT_NOT_SUP), "request"
    // (ENCRYPT_OFF) or "require" (ENCRYPT_ON).
    std::string encryption;
    // The authorities the certificate was checked against: a PEM file or
    // "system"; "" when it was not checked.
    std::string caFile;
    unsigned timeoutSeconds = 15;
};

// The reason in plain words and what to do, one or two sentences; "" when
// the probe finds nothing wrong (or cannot reach the server: the driver's
// own message then says enough).
std::string probeEncryptionRefusal(const ProbeRequest& request);

}  // namespace odbc
