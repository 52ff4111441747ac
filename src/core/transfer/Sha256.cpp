#include "core/transfer/Sha256.h"

#include <openssl/evp.h>

#include <QLibrary>
#include <new>
#include <stdexcept>

namespace transfer {

namespace {

// OpenSSL's libcrypto is loaded the first time a hash is asked for, not
// linked: loading and binding it costs every run of the program about a
// millisecond, and only a manifest or a large value needs it.
struct Calls {
    decltype(&EVP_MD_fetch) fetch = nullptr;
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_MD_CTX_copy_ex) copyContext = nullptr;
    decltype(&EVP_DigestInit_ex) init = nullptr;
    decltype(&EVP_DigestUpdate) update = nullptr;
    decltype(&EVP_DigestFinal_ex) final = nullptr;
    // Fetched once: OpenSSL 3 would otherwise look the algorithm up for
    // every file.
    EVP_MD* sha256 = nullptr;
};

template <typename Function>
void resolve(QLibrary& library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(library.resolve(name));
    if (!function) throw std::runtime_error(std::string("OpenSSL's libcrypto lacks ") + name + ".");
}

const Calls& calls() {
    static const Calls loaded = [] {
        // Never unloaded: a hash may be computed until the program ends.
        static auto* const library = new QLibrary(QStringLiteral("crypto"), 3);
        library->setLoadHints(QLibrary::PreventUnloadHint);
        if (!library->load())
            throw std::runtime_error("SHA-256 needs OpenSSL's libcrypto (libssl3): " +
                                     library->errorString().toStdString());
        Calls found;
        resolve(*library, "EVP_MD_fetch", found.fetch);
        resolve(*library, "EVP_MD_CTX_new", found.newContext);
        resolve(*library, "EVP_MD_CTX_free", found.freeContext);
        resolve(*library, "EVP_MD_CTX_copy_ex", found.copyContext);
        resolve(*library, "EVP_DigestInit_ex", found.init);
        resolve(*library, "EVP_DigestUpdate", found.update);
        resolve(*library, "EVP_DigestFinal_ex", found.final);
        found.sha256 = found.fetch(nullptr, "SHA256", nullptr);
        if (!found.sha256) throw std::runtime_error("OpenSSL offers no SHA-256");
        return found;
    }();
    return loaded;
}

void check(int result) {
    if (result != 1) throw std::runtime_error("OpenSSL could not compute a SHA-256");
}

}  // namespace

Sha256::Sha256() : context_(calls().newContext()) {
    if (!context_) throw std::bad_alloc();
    try {
        check(calls().init(context_, calls().sha256, nullptr));
    } catch (...) {
        calls().freeContext(context_);
        throw;
    }
}

Sha256::~Sha256() { calls().freeContext(context_); }

void Sha256::add(std::span<const char> bytes) {
    if (!bytes.empty()) check(calls().update(context_, bytes.data(), bytes.size()));
}

QByteArray Sha256::hex() const {
    // Finished on a copy, so that this one can go on.
    EVP_MD_CTX* const copy = calls().newContext();
    if (!copy) throw std::bad_alloc();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done =
        calls().copyContext(copy, context_) == 1 && calls().final(copy, digest, &length) == 1;
    calls().freeContext(copy);
    check(done ? 1 : 0);
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
}

}  // namespace transfer
