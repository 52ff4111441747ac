#include "core/transfer/Sha256.h"

#include <openssl/evp.h>

#include <new>
#include <stdexcept>

namespace transfer {

namespace {

// Fetched once: OpenSSL 3 would otherwise look the algorithm up for every
// file.
const EVP_MD* sha256() {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!md) throw std::runtime_error("OpenSSL offers no SHA-256");
    return md;
}

void check(int result) {
    if (result != 1) throw std::runtime_error("OpenSSL could not compute a SHA-256");
}

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_) throw std::bad_alloc();
    try {
        check(EVP_DigestInit_ex(context_, sha256(), nullptr));
    } catch (...) {
        EVP_MD_CTX_free(context_);
        throw;
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void Sha256::add(std::span<const char> bytes) {
    if (!bytes.empty()) check(EVP_DigestUpdate(context_, bytes.data(), bytes.size()));
}

QByteArray Sha256::hex() const {
    // Finished on a copy, so that this one can go on.
    EVP_MD_CTX* const copy = EVP_MD_CTX_new();
    if (!copy) throw std::bad_alloc();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done =
        EVP_MD_CTX_copy_ex(copy, context_) == 1 && EVP_DigestFinal_ex(copy, digest, &length) == 1;
    EVP_MD_CTX_free(copy);
    check(done ? 1 : 0);
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
}

}  // namespace transfer
