#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace platform {
class StopToken;
}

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
    // The whole probe, every read and write together: a server that sends a
    // byte now and then cannot hold the login longer.
    std::chrono::milliseconds deadline{std::chrono::seconds(10)};
    // A stop ends the probe at once (platform::Stopped); may be null.
    platform::StopToken* stop = nullptr;
};

// The reason in plain words and what to do, one or two sentences; "" when
// the probe finds nothing wrong (or cannot reach the server, or the
// deadline passes: the driver's own message then says enough). Throws
// platform::Stopped when the request's stop token is stopped.
std::string probeEncryptionRefusal(const ProbeRequest& request);

// A certificate authority file (PEM), read whole: refused, with the reason
// as a sentence in `problem`, when it is not a regular file (/dev/zero, a
// pipe) or is larger than kLargestAuthorityFile, for the driver reads it
// whole into memory.
struct AuthorityFile {
    std::string contents;
    std::string problem;  // "" when read
};
inline constexpr size_t kLargestAuthorityFile = 4 << 20;
AuthorityFile readAuthorityFile(const std::string& path);

// Quoted names joined for a message: "a", "b", "c"; past the tenth cut
// short: "a", ..., "j" and 3,990 more names.
std::string listedNames(const std::vector<std::string>& quotedNames);

}  // namespace odbc
