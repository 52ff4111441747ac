#pragma once

#include <QByteArray>
#include <span>

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace transfer {

// The SHA-256 of the bytes fed to it, in lower-case hexadecimal, fed while
// the bytes pass (no second read). OpenSSL's EVP interface uses the
// processor's SHA instructions where it has them: about ten times the speed
// of a portable implementation, so a manifest costs little beside the
// transfer itself.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(std::span<const char> bytes);
    // The hash of what was added so far; more may be added afterwards.
    QByteArray hex() const;

private:
    evp_md_ctx_st* context_;
};

}  // namespace transfer
