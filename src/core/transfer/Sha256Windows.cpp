// Windows: SHA-256 from the system's own CNG (BCrypt), which uses the
// processor's SHA instructions where it has them, as OpenSSL does on Linux.
#include <bcrypt.h>
#include <windows.h>

#include <new>
#include <stdexcept>

#include "core/transfer/Sha256.h"

// The header names OpenSSL's context; here it holds a BCrypt hash.
struct evp_md_ctx_st {
    BCRYPT_HASH_HANDLE hash = nullptr;
};

namespace transfer {

namespace {

constexpr ULONG kDigestLength = 32;

void check(NTSTATUS status) {
    if (!BCRYPT_SUCCESS(status)) throw std::runtime_error("Windows could not compute a SHA-256.");
}

// Opened once; the provider serves every thread.
BCRYPT_ALG_HANDLE algorithm() {
    static const BCRYPT_ALG_HANDLE opened = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        check(::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
        return handle;
    }();
    return opened;
}

}  // namespace

Sha256::Sha256() : context_(new evp_md_ctx_st) {
    const NTSTATUS status =
        ::BCryptCreateHash(algorithm(), &context_->hash, nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) {
        delete context_;
        check(status);
    }
}

Sha256::~Sha256() {
    ::BCryptDestroyHash(context_->hash);
    delete context_;
}

void Sha256::add(std::span<const char> bytes) {
    // BCryptHashData takes at most 4 GiB a call.
    while (!bytes.empty()) {
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
        check(::BCryptHashData(
            context_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), piece, 0));
        bytes = bytes.subspan(piece);
    }
}

QByteArray Sha256::hex() const {
    // Finished on a copy, so that this one can go on.
    BCRYPT_HASH_HANDLE copy = nullptr;
    check(::BCryptDuplicateHash(context_->hash, &copy, nullptr, 0, 0));
    unsigned char digest[kDigestLength];
    const NTSTATUS status = ::BCryptFinishHash(copy, digest, kDigestLength, 0);
    ::BCryptDestroyHash(copy);
    check(status);
    return QByteArray(reinterpret_cast<const char*>(digest), int(kDigestLength)).toHex();
}

}  // namespace transfer
