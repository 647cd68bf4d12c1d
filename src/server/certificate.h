#pragma once
// Self-made TLS certificates: photomend-server makes one for localhost at its first start, and
// the tests make throw-away ones for their own peers.
#include <string>
#include <vector>

namespace pm::server {

// Writes a new self-signed certificate and its private key (PEM; the key readable by the owner
// only). `names` become the subject alternative names: IP addresses as IP entries, the rest
// as DNS names; the first is also the common name. Both files appear complete or not at all.
bool makeSelfSignedCertificate(const std::string& certPath, const std::string& keyPath,
                               const std::vector<std::string>& names, int validDays, std::string* error);

// How long a self-made certificate is valid, and how close to its end it is made anew.
constexpr int kCertificateDays = 825;
constexpr int kRenewalDays = 30;

// Why a certificate and key pair must be made anew: missing or unreadable files, a key that
// does not belong to the certificate, expired or expiring within kRenewalDays, or a name of
// `names` it does not cover. Empty when it can be kept.
std::string certificateRenewalReason(const std::string& certPath, const std::string& keyPath,
                                     const std::vector<std::string>& names);

// Keeps a certificate that can be kept; makes a new one (kCertificateDays) otherwise.
bool ensureCertificate(const std::string& certPath, const std::string& keyPath,
                       const std::vector<std::string>& names, std::string* error);

}  // namespace pm::server
