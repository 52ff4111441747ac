/*
 * Finds out why a TLS login was refused by talking to the server directly, with no login sent.
 * verdictOver connects a Link, sends one PRELOGIN offering the same encryption as the driver, and
 * compares the server's answer with that offer. When both sides want TLS and a certificate check
 * was asked for, handshakeVerdict runs a GnuTLS handshake whose bytes pushHandshake and
 * pullHandshake carry inside PRELOGIN packets, and certificateVerdict turns the verification
 * status into a sentence. Every socket wait shares one deadline and the caller's stop token. A
 * failure that explains nothing yields "".
 */
#include "core/odbc/ServerCertificateProbe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "core/platform/StopToken.h"

namespace odbc {

namespace {

constexpr unsigned char kPreLogin = 0x12;
constexpr unsigned char kEncryptOff = 0x00, kEncryptOn = 0x01, kEncryptNotSup = 0x02,
                        kEncryptReq = 0x03;

using Clock = std::chrono::steady_clock;

// The probe's socket. Every wait is a poll bounded by the one deadline of
// the whole probe, and watches `wake` too, which a stop writes to: a signal
// (EINTR) neither ends the probe early nor lets it wait longer.
class Link {
public:
    // The eventfd is non-blocking, so the stop callback's write never blocks. wait() sees that
    // write as a readable `wake_`.
    Link(Clock::time_point deadline, platform::StopToken* stop)
        : deadline_(deadline), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (stop)
            interruptible_.emplace(stop, [this] {
                const uint64_t one = 1;
                [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
            });
    }
    ~Link() {
        // The stop callback is detached before the descriptors close, so it cannot write into a
        // closed or reused descriptor.
        interruptible_.reset();  // no stop writes to `wake_` from here on
        if (fd_ >= 0) ::close(fd_);
        if (wake_ >= 0) ::close(wake_);
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Connected to the first of the host's addresses that answers.
    bool connect(const std::string& host, int port) {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
            return false;
        std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
        // Each address is tried in turn under the same deadline, so a slow first address can use
        // up the time left for the others.
        for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
            fd_ = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                           0);
            if (fd_ < 0) continue;
            int error = 0;
            socklen_t size = sizeof error;
            // A non-blocking connect usually answers EINPROGRESS. Its outcome is known only once
            // the socket is writable, and SO_ERROR then says whether it succeeded.
            if (::connect(fd_, address->ai_addr, address->ai_addrlen) == 0 ||
                (errno == EINPROGRESS && wait(POLLOUT) &&
                 ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0))
                return true;
            ::close(fd_);
            fd_ = -1;
        }
        return false;
    }

    bool send(const unsigned char* data, size_t size) {
        while (size > 0) {
            // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE. A return
            // of 0 is treated as a failure rather than retried.
            const ssize_t sent = ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                data += sent;
                size -= static_cast<size_t>(sent);
            } else if (sent == 0 || !retry(POLLOUT)) {
                return false;
            }
        }
        return true;
    }

    bool receive(unsigned char* data, size_t size) {
        while (size > 0) {
            const ssize_t got = ::recv(fd_, data, size, MSG_DONTWAIT);
            if (got > 0) {
                data += got;
                size -= static_cast<size_t>(got);
            } else if (got == 0 || !retry(POLLIN)) {
                return false;
            }
        }
        return true;
    }

private:
    // After a call that did nothing: whether to try it again.
    bool retry(short events) {
        // EINTR is retried like EAGAIN, so a signal neither fails the call nor extends the
        // deadline, which wait() measures afresh.
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) && wait(events);
    }

    // Until the socket is ready; false at the deadline or a stop.
    bool wait(short events) {
        for (;;) {
            // The time left is rounded up to whole milliseconds. With 0.4 ms left it becomes 1
            // rather than 0, so poll still waits briefly instead of spinning.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
            if (left <= 0) return false;
            pollfd waits[] = {{fd_, events, 0}, {wake_, POLLIN, 0}};
            // Each poll waits at most one second and then recomputes the time left from the clock.
            const int ready = ::poll(waits, 2, static_cast<int>(std::min<long long>(left, 1000)));
            if (ready < 0 && errno != EINTR) return false;
            // Any readiness of `wake_` means a stop, which ends the wait with false even when the
            // socket is ready too. A poll that timed out (0) goes round the loop again.
            if (ready > 0) return waits[1].revents == 0;
        }
    }

    Clock::time_point deadline_;
    int fd_ = -1;
    int wake_;
    std::optional<platform::StopToken::InterruptibleCall> interruptible_;
};

// One TDS packet of this type holding `payload`, marked as the message's last.
bool sendPacket(Link& link, unsigned char type, const unsigned char* payload, size_t size) {
    // The 16-bit big-endian length counts the 8-byte header too. For an 18-byte payload it is 26,
    // written as bytes 0 and 26.
    std::vector<unsigned char> packet{type,
                                      0x01,
                                      static_cast<unsigned char>((size + 8) >> 8),
                                      static_cast<unsigned char>(size + 8),
                                      0,
                                      0,
                                      1,
                                      0};
    packet.insert(packet.end(), payload, payload + size);
    return link.send(packet.data(), packet.size());
}

// The payload of the next packet, or false.
bool receivePacket(Link& link, std::vector<unsigned char>& payload) {
    unsigned char header[8];
    if (!link.receive(header, sizeof header)) return false;
    // The length is read big-endian and includes the header. Anything under 8 cannot be a valid
    // packet and is rejected.
    const size_t length = (size_t(header[2]) << 8) | header[3];
    if (length < 8) return false;
    payload.resize(length - 8);
    return link.receive(payload.data(), payload.size());
}

// The server's ENCRYPTION answer to a PRELOGIN offering `offer`, or -1.
int preLogin(Link& link, unsigned char offer) {
    // VERSION (6 bytes) and ENCRYPTION (1 byte), then the terminator.
    const unsigned char message[] = {0x00, 0,    11, 0, 6, 0x01, 0, 17, 0,
                                     1,    0xFF, 9,  0, 0, 0,    0, 0,  offer};
    std::vector<unsigned char> reply;
    if (!sendPacket(link, kPreLogin, message, sizeof message) || !receivePacket(link, reply))
        return -1;
    // Reply options are 5-byte entries, each a token, a 2-byte offset and a 2-byte length, ending
    // at a 0xFF token. The offset is checked against the reply's size before the byte at it is
    // read.
    for (size_t at = 0; at + 5 <= reply.size() && reply[at] != 0xFF; at += 5) {
        const size_t offset = (size_t(reply[at + 1]) << 8) | reply[at + 2];
        if (reply[at] == 0x01 && offset < reply.size()) return reply[offset];
    }
    return -1;
}

// GnuTLS reads and writes the handshake through PRELOGIN packets.
struct Transport {
    Link& link;
    gnutls_session_t session;
    // Bytes of a received packet that GnuTLS has not read yet. They are served before the next
    // packet is read.
    std::vector<unsigned char> pending;
};

ssize_t pushHandshake(gnutls_transport_ptr_t pointer, const void* data, size_t size) {
    auto* transport = static_cast<Transport*>(pointer);
    if (sendPacket(transport->link, kPreLogin, static_cast<const unsigned char*>(data), size))
        return static_cast<ssize_t>(size);
    // EIO is not a retry code, so the handshake loop stops at once instead of calling push again.
    gnutls_transport_set_errno(transport->session, EIO);  // fatal: no retry
    return -1;
}

ssize_t pullHandshake(gnutls_transport_ptr_t pointer, void* data, size_t size) {
    auto* transport = static_cast<Transport*>(pointer);
    // Returning 0 on a failed receive reports end of stream to GnuTLS. A packet larger than `size`
    // is handed out over several calls from `pending`.
    if (transport->pending.empty() && !receivePacket(transport->link, transport->pending)) return 0;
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
    // Only bytes 0x20 to 0x7e are kept, so a name holding a newline or a UTF-8 byte shows a "?" in
    // their place.
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
    return "\"" + name + "\"";
}

std::string namesIn(gnutls_x509_crt_t certificate) {
    std::vector<std::string> names;
    // SAN entries are read by index until the library reports an error. An entry longer than 256
    // bytes reports a short buffer, leaves `name` empty, and is skipped while the loop goes on.
    for (unsigned i = 0;; ++i) {
        unsigned char value[256];
        size_t size = sizeof value;
        const int type =
            gnutls_x509_crt_get_subject_alt_name(certificate, i, value, &size, nullptr);
        if (type < 0 && type != GNUTLS_E_SHORT_MEMORY_BUFFER) break;
        std::string name;
        if (type == GNUTLS_SAN_DNSNAME) name.assign(reinterpret_cast<char*>(value), size);
        char address[64];
        // Only 4-byte (IPv4) and 16-byte (IPv6) addresses are converted. Other lengths are
        // dropped.
        if (type == GNUTLS_SAN_IPADDRESS && (size == 4 || size == 16))
            name = inet_ntop(size == 4 ? AF_INET : AF_INET6, value, address, sizeof address);
        if (!name.empty()) names.push_back(printable(name));
    }
    if (!names.empty()) return listedNames(names);
    // The common name is used only when no DNS or IP name was found.
    char common[256];
    size_t size = sizeof common;
    if (gnutls_x509_crt_get_dn_by_oid(certificate, GNUTLS_OID_X520_COMMON_NAME, 0, 0, common,
                                      &size) == 0)
        return printable(std::string(common, size));
    return "no name";
}

// The date is given in UTC and holds no time of day.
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
    // Passing the host makes GnuTLS check the certificate's names as well. A status of 0 means
    // every check passed, so there is nothing to report.
    if (gnutls_certificate_verify_peers3(session, request.host.c_str(), &status) < 0)
        return "The server sent no certificate that could be read.";
    if (status == 0) return "";
    unsigned count = 0;
    const gnutls_datum_t* chain = gnutls_certificate_get_peers(session, &count);
    gnutls_x509_crt_t certificate = nullptr;
    if (chain == nullptr || count == 0 || gnutls_x509_crt_init(&certificate) < 0)
        return "The server sent no certificate.";
    // Only the first certificate of the chain, the server's own, is examined for dates and names.
    gnutls_x509_crt_import(certificate, &chain[0], GNUTLS_X509_FMT_DER);
    std::string verdict;
    const std::string authorities = request.caFile == "system"
                                        ? "the system's list of certificate authorities"
                                        : "the certificate authority file " + request.caFile;
    // Only the first matching flag is explained, in this order. A certificate both expired and for
    // another name is reported as expired.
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
        // For any remaining status, GnuTLS's own text for the flags is used.
        gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0);
        verdict = "The server's certificate was not accepted: " +
                  std::string(reinterpret_cast<char*>(text.data), text.size) + ".";
        gnutls_free(text.data);
    }
    gnutls_x509_crt_deinit(certificate);
    return verdict;
}

// The handshake, checked as FreeTDS checks it.
std::string handshakeVerdict(Link& link, const ProbeRequest& request) {
    AuthorityFile authorities;
    // A problem with the authority file is the verdict itself, given before any TLS is attempted.
    if (request.caFile != "system") {
        authorities = readAuthorityFile(request.caFile);
        if (!authorities.problem.empty()) return authorities.problem;
    }
    gnutls_certificate_credentials_t credentials = nullptr;
    // Allocation failures give "", leaving the driver's message to stand alone.
    if (gnutls_certificate_allocate_credentials(&credentials) < 0) return "";
    std::unique_ptr<std::remove_pointer_t<gnutls_certificate_credentials_t>,
                    decltype(&gnutls_certificate_free_credentials)>
        freeCredentials(credentials, gnutls_certificate_free_credentials);
    const gnutls_datum_t pem{reinterpret_cast<unsigned char*>(authorities.contents.data()),
                             static_cast<unsigned>(authorities.contents.size())};
    const int loaded =
        request.caFile == "system"
            ? gnutls_certificate_set_x509_system_trust(credentials)
            : gnutls_certificate_set_x509_trust_mem(credentials, &pem, GNUTLS_X509_FMT_PEM);
    // Both loaders return the number of certificates loaded, so 0 means the source held none.
    if (loaded <= 0)
        return request.caFile == "system"
                   ? "The system's list of certificate authorities could not be read."
                   : "The certificate authority file " + request.caFile +
                         " holds no certificate that can be read (a PEM file is needed).";
    gnutls_session_t session = nullptr;
    if (gnutls_init(&session, GNUTLS_CLIENT) < 0) return "";
    std::unique_ptr<std::remove_pointer_t<gnutls_session_t>, decltype(&gnutls_deinit)> freeSession(
        session, gnutls_deinit);
    // `transport` lives on this stack frame for the whole handshake, and the push and pull
    // callbacks reach it through the session's transport pointer.
    Transport transport{link, session, {}};
    gnutls_transport_set_ptr(session, &transport);
    gnutls_transport_set_push_function(session, pushHandshake);
    gnutls_transport_set_pull_function(session, pullHandshake);
    // The priority string drops SSL 3.0 and TLS 1.0 from the default set.
    gnutls_priority_set_direct(session, "NORMAL:%COMPAT:-VERS-SSL3.0:-VERS-TLS1.0", nullptr);
    gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials);
    int result = 0;
    // Non-fatal results such as an interrupted or would-block return are retried. A fatal one,
    // including the EIO set by pushHandshake, ends the loop.
    do {
        result = gnutls_handshake(session);
    } while (result < 0 && gnutls_error_is_fatal(result) == 0);
    if (result < 0)
        return std::string("The encrypted connection could not be set up: ") +
               gnutls_strerror(result) + ".";
    return certificateVerdict(session, request);
}

// The probe through a link not yet connected.
std::string verdictOver(Link& link, const ProbeRequest& request) {
    if (!link.connect(request.host, request.port)) return "";
    // With encryption "off" the offer is kEncryptNotSup, "require" gives kEncryptOn, and anything
    // else, "request" included, gives kEncryptOff.
    const unsigned char offer = request.encryption == "off"       ? kEncryptNotSup
                                : request.encryption == "require" ? kEncryptOn
                                                                  : kEncryptOff;
    // An unreachable server or an unreadable reply gives -1, and the probe then says nothing.
    const int answer = preLogin(link, offer);
    if (answer < 0) return "";
    if (offer == kEncryptNotSup && answer == kEncryptReq)
        return "The server demands encryption, and Encryption is set to Off. Choose Optional or "
               "Mandatory.";
    if (offer == kEncryptOn && answer == kEncryptNotSup)
        return "The server does not offer encryption (it has no certificate), and Encryption is "
               "set to Mandatory. Ask the server's administrator to set up a certificate, or "
               "choose Optional on a network you trust.";
    // No handshake is tried when either side declined TLS or when no certificate check was asked
    // for (an empty `caFile`).
    if (answer == kEncryptNotSup || offer == kEncryptNotSup || request.caFile.empty()) return "";
    return handshakeVerdict(link, request);
}

}  // namespace

std::string probeEncryptionRefusal(const ProbeRequest& request) {
    std::string verdict;
    {
        // The link lives in its own block, so its socket is closed and its stop callback detached
        // before the stop is checked.
        Link link(Clock::now() + request.deadline, request.stop);
        verdict = verdictOver(link, request);
    }
    // A stop cuts the probe short: what it found then is no verdict.
    if (request.stop) request.stop->throwIfStopped();
    return verdict;
}

AuthorityFile readAuthorityFile(const std::string& path) {
    AuthorityFile file;
    const std::string named = "The certificate authority file " + path;
    // Not blocking: opening a pipe with no writer would wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    // A failed open or fstat both leave errno set for the message.
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        file.problem = named + " cannot be read: " + std::strerror(errno) + ".";
    } else if (!S_ISREG(info.st_mode)) {
        file.problem = named + " is not a regular file.";
    } else if (info.st_size > static_cast<off_t>(kLargestAuthorityFile)) {
        file.problem = named + " is larger than 4 MiB.";
    } else {
        // One byte more than the limit tells a file that grew meanwhile.
        file.contents.resize(kLargestAuthorityFile + 1);
        size_t done = 0;
        ssize_t n = 0;
        do {
            n = ::read(fd, file.contents.data() + done, file.contents.size() - done);
            if (n > 0) done += static_cast<size_t>(n);
        } while (done < file.contents.size() && (n > 0 || (n < 0 && errno == EINTR)));
        if (n < 0) file.problem = named + " cannot be read: " + std::strerror(errno) + ".";
        // `contents` is trimmed to the bytes actually read, even when a read error was recorded.
        file.contents.resize(done);
        if (done > kLargestAuthorityFile) file.problem = named + " is larger than 4 MiB.";
    }
    if (fd >= 0) ::close(fd);
    return file;
}

std::string listedNames(const std::vector<std::string>& quotedNames) {
    constexpr size_t kShown = 10;
    std::string text;
    // Names after the tenth are only counted. With 12 names the text is the first ten, then " and
    // 2 more names".
    for (size_t i = 0; i < quotedNames.size() && i < kShown; ++i)
        text += (i == 0 ? "" : ", ") + quotedNames[i];
    if (quotedNames.size() <= kShown) return text;
    const size_t more = quotedNames.size() - kShown;
    // The English locale groups thousands, so 3990 prints as "3,990".
    return text + " and " + QLocale(QLocale::English).toString(qulonglong(more)).toStdString() +
           (more == 1 ? " more name" : " more names");
}

}  // namespace odbc
