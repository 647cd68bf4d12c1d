/*
 * Makes and checks the server's self-signed TLS certificate and its private key. ensureCertificate
 * asks certificateRenewalReason why the files on disk would not do; an empty answer keeps them,
 * and any other reason is logged before makeSelfSignedCertificate writes a fresh P-256 key and a
 * certificate signed by it that names every given host or address. The key is written before the
 * certificate, so if the certificate's write fails, the new key no longer matches the old
 * certificate and the next check renews both.
 */
#include "server/certificate.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>

#include "engine/core/log.h"

namespace pm::server {
namespace {

// Lets a unique_ptr free an OpenSSL object with that type's own free function, chosen at compile
// time.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

// Decides both the subject-alternative-name prefix and which check applies on renewal; 16 bytes
// fits the larger, IPv6, form.
bool isIpAddress(const std::string& name) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

bool addExtension(X509* cert, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is passed as both issuer and subject because it signs itself; the "hash"
    // subject key identifier reads the public key through this context.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// Writes through a temporary file and a rename, so a reader never sees half a file.
template <typename Write>
bool writePem(const std::string& path, mode_t mode, Write write) {
    const std::string temp = path + ".tmp";
    // The temporary file is created owner-only, so a private key is never readable by others
    // before chmod gives the final mode; the previous umask is restored at once.
    const mode_t previous = umask(0077);
    FILE* f = std::fopen(temp.c_str(), "wb");
    umask(previous);
    if (!f) return false;
    const bool ok = write(f);
    const bool closed = std::fclose(f) == 0;
    // On any failure the temporary file is removed and whatever already sat at path stays as it
    // was.
    if (!ok || !closed || chmod(temp.c_str(), mode) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

template <typename T, typename Read>
T* readPem(const std::string& path, Read read) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    // No password callback; a missing or unparseable file gives nullptr, and the cleared error
    // queue keeps that failure from surfacing in later OpenSSL calls.
    T* object = read(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    ERR_clear_error();
    return object;
}

}  // namespace

bool makeSelfSignedCertificate(const std::string& certPath, const std::string& keyPath,
                               const std::vector<std::string>& names, int validDays, std::string* error) {
    const auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (names.empty()) return fail("a certificate needs at least one name");
    KeyPtr key(EVP_EC_gen("P-256"));
    CertPtr cert(X509_new());
    if (!key || !cert) return fail("the key could not be made");
    X509* x = cert.get();
    // Value 2 means an X.509 v3 certificate, which extensions require.
    X509_set_version(x, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the DER-encoded serial positive.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
    BN_free(bn);
    // Backdated an hour so a peer whose clock runs slightly behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), static_cast<long>(validDays) * 24 * 3600);
    X509_set_pubkey(x, key.get());
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("photomend-server"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(names[0].c_str()),
                               -1, -1, 0);
    // Issuer equals subject: the certificate is self-signed.
    X509_set_issuer_name(x, name);
    std::string altNames;
    // Names {"localhost", "example.test"} give "DNS:localhost,DNS:example.test"; an IP literal
    // would get "IP:" instead.
    for (const std::string& n : names) {
        if (!altNames.empty()) altNames += ',';
        altNames += isIpAddress(n) ? "IP:" : "DNS:";
        altNames += n;
    }
    // A leaf certificate only: it can prove these names and sign nothing else.
    if (!addExtension(x, NID_subject_alt_name, altNames) || !addExtension(x, NID_basic_constraints, "critical,CA:FALSE") ||
        !addExtension(x, NID_key_usage, "critical,digitalSignature,keyAgreement") ||
        !addExtension(x, NID_ext_key_usage, "serverAuth") || !addExtension(x, NID_subject_key_identifier, "hash"))
        return fail("the certificate's extensions could not be set");
    if (X509_sign(x, key.get(), EVP_sha256()) == 0) return fail("the certificate could not be signed");

    std::error_code ec;
    // Errors are ignored here; a directory that could not be made shows up as a failed write
    // below.
    for (const std::string& p : {certPath, keyPath}) {
        const auto parent = std::filesystem::path(p).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    }
    if (!writePem(keyPath, 0600, [&](FILE* f) {
            return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
        }))
        return fail("cannot write " + keyPath);
    if (!writePem(certPath, 0644, [&](FILE* f) { return PEM_write_X509(f, x) == 1; }))
        return fail("cannot write " + certPath);
    return true;
}

std::string certificateRenewalReason(const std::string& certPath, const std::string& keyPath,
                                     const std::vector<std::string>& names) {
    CertPtr cert(readPem<X509>(certPath, PEM_read_X509));
    if (!cert) return "there is no readable certificate";
    KeyPtr key(readPem<EVP_PKEY>(keyPath, PEM_read_PrivateKey));
    if (!key || X509_check_private_key(cert.get(), key.get()) != 1) return "the key does not belong to the certificate";
    // X509_cmp_time returns 0 or less when notAfter is at or before now plus kRenewalDays days,
    // and also 0 when it fails, so either case renews.
    time_t soon = std::time(nullptr) + static_cast<time_t>(kRenewalDays) * 24 * 3600;
    if (X509_cmp_time(X509_get0_notAfter(cert.get()), &soon) <= 0)
        return "the certificate expires within " + std::to_string(kRenewalDays) + " days or has expired";
    for (const std::string& name : names) {
        const int covered = isIpAddress(name) ? X509_check_ip_asc(cert.get(), name.c_str(), 0)
                                              : X509_check_host(cert.get(), name.c_str(), name.size(), 0, nullptr);
        if (covered != 1) return "the certificate does not cover " + name;
    }
    // The host and IP checks may leave errors in the queue even when every name is covered.
    ERR_clear_error();
    return {};
}

bool ensureCertificate(const std::string& certPath, const std::string& keyPath, const std::vector<std::string>& names,
                       std::string* error) {
    const std::string why = certificateRenewalReason(certPath, keyPath, names);
    if (why.empty()) return true;
    logLine("photomend-server makes a new certificate: %s", why.c_str());
    return makeSelfSignedCertificate(certPath, keyPath, names, kCertificateDays, error);
}

}  // namespace pm::server
