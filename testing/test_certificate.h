#pragma once

#include <memory>
#include <string>
#include <vector>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace quorvix::testing {

struct X509Free {
  void operator()(X509* cert) const;
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const;
};

// A CA made in memory and a server certificate signed by it for the given
// host names (and 127.0.0.1), valid from an hour ago for two days.
struct TestCertificate {
  std::unique_ptr<X509, X509Free> cert;
  std::unique_ptr<EVP_PKEY, KeyFree> key;
  std::string ca_pem;
};

TestCertificate make_test_certificate(const std::vector<std::string>& hosts);

}  // namespace quorvix::testing
