#include "core/odbc/ServerCertificateProbe.h"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace odbc {

namespace {

constexpr unsigned char kPreLogin = 0x12;
constexpr unsigned char kEncryptOff = 0x00, kEncryptOn = 0x01, kEncryptNotSup = 0x02,
                        kEncryptReq = 0x03;

// A connected TCP socket with time-outs on every read and write, or -1.
int connectTo(const std::string& host, int port, unsigned seconds) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        timeval timeout{static_cast<time_t>(seconds), 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0) return fd;
        ::close(fd);
    }
    return -1;
}

bool sendAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

bool receiveAll(int fd, unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(fd, data, size, 0);
        if (got <= 0) return false;
        data += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// One TDS packet of this type holding `payload`, marked as the message's last.
bool sendPacket(int fd, unsigned char type, const unsigned char* payload, size_t size) {
    std::vector<unsigned char> packet{type,
                                      0x01,
                                      static_cast<unsigned char>((size + 8) >> 8),
                                      static_cast<unsigned char>(size + 8),
                                      0,
                                      0,
                                      1,
                                      0};
    packet.insert(packet.end(), payload, payload + size);
    return sendAll(fd, packet.data(), packet.size());
}

// The payload of the next packet, or false.
bool receivePacket(int fd, std::vector<unsigned char>& payload) {
    unsigned char header[8];
    if (!receiveAll(fd, header, sizeof header)) return false;
    const size_t length = (size_t(header[2]) << 8) | header[3];
    if (length < 8) return false;
    payload.resize(length - 8);
    return receiveAll(fd, payload.data(), payload.size());
}

// The server's ENCRYPTION answer to a PRELOGIN offering `offer`, or -1.
int preLogin(int fd, unsigned char offer) {
    // VERSION (6 bytes) and ENCRYPTION (1 byte), then the terminator.
    const unsigned char message[] = {0x00, 0,    11, 0, 6, 0x01, 0, 17, 0,
                                     1,    0xFF, 9,  0, 0, 0,    0, 0,  offer};
    std::vector<unsigned char> reply;
    if (!sendPacket(fd, kPreLogin, message, sizeof message) || !receivePacket(fd, reply)) return -1;
    for (size_t at = 0; at + 5 <= reply.size() && reply[at] != 0xFF; at += 5) {
        const size_t offset = (size_t(reply[at + 1]) << 8) | reply[at + 2];
        if (reply[at] == 0x01 && offset < reply.size()) return reply[offset];
    }
    return -1;
}

// GnuTLS reads and writes the handshake through PRELOGIN packets.
struct Transport {
    int fd;
    std::vector<unsigned char> pending;
};

ssize_t pushHandshake(gnutls_transport_ptr_t pointer, const void* data, size_t size) {
    auto* transport = static_cast<Transport*>(pointer);
    return sendPacket(transport->fd, kPreLogin, static_cast<const unsigned char*>(data), size)
               ? static_cast<ssize_t>(size)
               : -1;
}

ssize_t pullHandshake(gnutls_transport_ptr_t pointer, void* data, size_t size) {
    auto* transport = static_cast<Transport*>(pointer);
    if (transport->pending.empty() && !receivePacket(transport->fd, transport->pending)) return 0;
    const size_t count = std::min(size, transport->pending.size());
    std::memcpy(data, transport->pending.data(), count);
    transport->pending.erase(transport->pending.begin(), transport->pending.begin() + count);
    return static_cast<ssize_t>(count);
}

// The names a certificate is for: its DNS and IP subject alternative
// names, else its common name.
// A name from the server's certificate, safe on a terminal and in a box: host
// names are ASCII (international ones in punycode), so any other byte, and
// any control character, is shown as "?".
std::string printable(std::string name) {
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
    return "\"" + name + "\"";
}

std::string namesIn(gnutls_x509_crt_t certificate) {
    std::string names;
    for (unsigned i = 0;; ++i) {
        unsigned char value[256];
        size_t size = sizeof value;
        const int type =
            gnutls_x509_crt_get_subject_alt_name(certificate, i, value, &size, nullptr);
        if (type < 0 && type != GNUTLS_E_SHORT_MEMORY_BUFFER) break;
        std::string name;
        if (type == GNUTLS_SAN_DNSNAME) name.assign(reinterpret_cast<char*>(value), size);
        char address[64];
        if (type == GNUTLS_SAN_IPADDRESS && (size == 4 || size == 16))
            name = inet_ntop(size == 4 ? AF_INET : AF_INET6, value, address, sizeof address);
        if (!name.empty()) names += (names.empty() ? "" : ", ") + printable(name);
    }
    if (!names.empty()) return names;
    char common[256];
    size_t size = sizeof common;
    if (gnutls_x509_crt_get_dn_by_oid(certificate, GNUTLS_OID_X520_COMMON_NAME, 0, 0, common,
                                      &size) == 0)
        return printable(std::string(common, size));
    return "no name";
}

std::string dateOf(time_t when) {
    char text[32];
    std::tm parts{};
    ::gmtime_r(&when, &parts);
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

// The verdict on the server's certificate, as words.
std::string certificateVerdict(gnutls_session_t session, const ProbeRequest& request) {
    unsigned status = 0;
    if (gnutls_certificate_verify_peers3(session, request.host.c_str(), &status) < 0)
        return "The server sent no certificate that could be read.";
    if (status == 0) return "";
    unsigned count = 0;
    const gnutls_datum_t* chain = gnutls_certificate_get_peers(session, &count);
    gnutls_x509_crt_t certificate = nullptr;
    if (chain == nullptr || count == 0 || gnutls_x509_crt_init(&certificate) < 0)
        return "The server sent no certificate.";
    gnutls_x509_crt_import(certificate, &chain[0], GNUTLS_X509_FMT_DER);
    std::string verdict;
    const std::string authorities = request.caFile == "system"
                                        ? "the system's list of certificate authorities"
                                        : "the certificate authority file " + request.caFile;
    if (status & GNUTLS_CERT_SIGNER_NOT_FOUND)
        verdict = "The server's certificate was not issued by an authority in " + authorities +
                  ": the server cannot be verified. Choose the file of the authority that issued "
                  "it (ask the server's administrator), or, for a server you trust on a network "
                  "you trust, untick the certificate check.";
    else if (status & GNUTLS_CERT_EXPIRED)
        verdict = "The server's certificate expired on " +
                  dateOf(gnutls_x509_crt_get_expiration_time(certificate)) +
                  ". Ask the server's administrator to renew it.";
    else if (status & GNUTLS_CERT_NOT_ACTIVATED)
        verdict = "The server's certificate is valid only from " +
                  dateOf(gnutls_x509_crt_get_activation_time(certificate)) +
                  ". Check this computer's clock, or ask the server's administrator.";
    else if (status & GNUTLS_CERT_UNEXPECTED_OWNER)
        verdict = "The server's certificate is for " + namesIn(certificate) + ", not for \"" +
                  request.host +
                  "\": the name does not match. Connect with a name the "
                  "certificate holds, or ask the server's administrator for a certificate "
                  "for \"" +
                  request.host + "\".";
    else if (status & GNUTLS_CERT_REVOKED)
        verdict =
            "The server's certificate was revoked by its authority. Ask the server's "
            "administrator.";
    else {
        gnutls_datum_t text{};
        gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0);
        verdict = "The server's certificate was not accepted: " +
                  std::string(reinterpret_cast<char*>(text.data), text.size) + ".";
        gnutls_free(text.data);
    }
    gnutls_x509_crt_deinit(certificate);
    return verdict;
}

// The handshake, checked as FreeTDS checks it.
std::string handshakeVerdict(int fd, const ProbeRequest& request) {
    if (request.caFile != "system" && ::access(request.caFile.c_str(), R_OK) != 0)
        return "The certificate authority file " + request.caFile +
               " cannot be read: " + std::strerror(errno) + ".";
    gnutls_certificate_credentials_t credentials = nullptr;
    if (gnutls_certificate_allocate_credentials(&credentials) < 0) return "";
    std::unique_ptr<std::remove_pointer_t<gnutls_certificate_credentials_t>,
                    decltype(&gnutls_certificate_free_credentials)>
        freeCredentials(credentials, gnutls_certificate_free_credentials);
    const int loaded = request.caFile == "system"
                           ? gnutls_certificate_set_x509_system_trust(credentials)
                           : gnutls_certificate_set_x509_trust_file(
                                 credentials, request.caFile.c_str(), GNUTLS_X509_FMT_PEM);
    if (loaded <= 0)
        return request.caFile == "system"
                   ? "The system's list of certificate authorities could not be read."
                   : "The certificate authority file " + request.caFile +
                         " holds no certificate that can be read (a PEM file is needed).";
    gnutls_session_t session = nullptr;
    if (gnutls_init(&session, GNUTLS_CLIENT) < 0) return "";
    std::unique_ptr<std::remove_pointer_t<gnutls_session_t>, decltype(&gnutls_deinit)> freeSession(
        session, gnutls_deinit);
    Transport transport{fd, {}};
    gnutls_transport_set_ptr(session, &transport);
    gnutls_transport_set_push_function(session, pushHandshake);
    gnutls_transport_set_pull_function(session, pullHandshake);
    gnutls_priority_set_direct(session, "NORMAL:%COMPAT:-VERS-SSL3.0:-VERS-TLS1.0", nullptr);
    gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials);
    int result = 0;
    do {
        result = gnutls_handshake(session);
    } while (result < 0 && gnutls_error_is_fatal(result) == 0);
    if (result < 0)
        return std::string("The encrypted connection could not be set up: ") +
               gnutls_strerror(result) + ".";
    return certificateVerdict(session, request);
}

}  // namespace

std::string probeEncryptionRefusal(const ProbeRequest& request) {
    const int fd = connectTo(request.host, request.port, request.timeoutSeconds);
    if (fd < 0) return "";
    std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* socket) {
        ::close(*socket);
        delete socket;
    });
    const unsigned char offer = request.encryption == "off"       ? kEncryptNotSup
                                : request.encryption == "require" ? kEncryptOn
                                                                  : kEncryptOff;
    const int answer = preLogin(fd, offer);
    if (answer < 0) return "";
    if (offer == kEncryptNotSup && answer == kEncryptReq)
        return "The server demands encryption, and Encryption is set to Off. Choose Optional or "
               "Mandatory.";
    if (offer == kEncryptOn && answer == kEncryptNotSup)
        return "The server does not offer encryption (it has no certificate), and Encryption is "
               "set to Mandatory. Ask the server's administrator to set up a certificate, or "
               "choose Optional on a network you trust.";
    if (answer == kEncryptNotSup || offer == kEncryptNotSup || request.caFile.empty()) return "";
    return handshakeVerdict(fd, request);
}

}  // namespace odbc
