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

// Makes the certificate and key when either file is missing; keeps existing ones.
bool ensureCertificate(const std::string& certPath, const std::string& keyPath,
                       const std::vector<std::string>& names, std::string* error);

}  // namespace pm::server
