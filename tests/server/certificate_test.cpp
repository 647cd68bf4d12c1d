// The self-made certificate: the names it proves, a key only its owner reads, how long it is
// valid, and its renewal at start when it expires soon, has expired or no longer covers the
// names asked for.
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "server/certificate.h"
#include "support/child_process.h"

namespace pm {
namespace {

namespace fs = std::filesystem;

struct CertificateFiles {
    fs::path dir = fs::temp_directory_path() / ("pm-cert-test-" + std::to_string(::getpid()));
    std::string cert = (dir / "cert.pem").string();
    std::string key = (dir / "key.pem").string();
    CertificateFiles() { fs::create_directories(dir); }
    ~CertificateFiles() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Whole days from now to the certificate's end (negative once expired).
    int daysLeft() const {
        FILE* f = std::fopen(cert.c_str(), "rb");
        X509* x = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
        if (f) std::fclose(f);
        int days = 0, seconds = 0;
        ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(x));
        X509_free(x);
        return days;
    }
};

const std::vector<std::string> kNames = {"localhost", "127.0.0.1", "::1"};

TEST(Certificate, ProvesItsNamesWithAKeyOnlyTheOwnerReads) {
    CertificateFiles files;
    std::string error;
    ASSERT_TRUE(server::ensureCertificate(files.cert, files.key, kNames, &error)) << error;
    struct stat st{};
    ASSERT_EQ(::stat(files.key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NEAR(files.daysLeft(), server::kCertificateDays, 1);
    EXPECT_EQ(server::certificateRenewalReason(files.cert, files.key, kNames), "");
    // Names it was not made for are not covered.
    EXPECT_NE(server::certificateRenewalReason(files.cert, files.key, {"example.org"}), "");
    EXPECT_NE(server::certificateRenewalReason(files.cert, files.key, {"127.0.0.2"}), "");
}

TEST(Certificate, IsRenewedAtStartOnlyWhenItMustBe) {
    struct Case {
        const char* what;
        int validDays;                         // of the certificate found at start
        std::vector<std::string> names;        // it was made for
        bool foreignKey;                       // the key file belongs to another certificate
        bool renewed;
    };
    const Case cases[] = {
        {"valid for long and for every name", 400, kNames, false, false},
        {"31 days left", 31, kNames, false, false},
        {"expires within 30 days", 29, kNames, false, true},
        {"expired", -2, kNames, false, true},
        {"no longer covers ::1", 400, {"localhost", "127.0.0.1"}, false, true},
        {"a key of another certificate", 400, kNames, true, true},
    };
    for (const Case& c : cases) {
        CertificateFiles files;
        std::string error;
        ASSERT_TRUE(server::makeSelfSignedCertificate(files.cert, files.key, c.names, c.validDays, &error)) << error;
        if (c.foreignKey) {
            const std::string otherCert = (files.dir / "other.pem").string();
            ASSERT_TRUE(server::makeSelfSignedCertificate(otherCert, files.key, kNames, 400, &error));
        }
        const std::string before = testing::readWholeFile(files.cert);
        ASSERT_TRUE(server::ensureCertificate(files.cert, files.key, kNames, &error)) << c.what << ": " << error;
        EXPECT_EQ(testing::readWholeFile(files.cert) != before, c.renewed) << c.what;
        EXPECT_EQ(server::certificateRenewalReason(files.cert, files.key, kNames), "") << c.what;
        if (c.renewed) {
            EXPECT_NEAR(files.daysLeft(), server::kCertificateDays, 1) << c.what;
        }
    }
}

}  // namespace
}  // namespace pm
