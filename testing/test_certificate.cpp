/*
 * Builds a short-lived certificate chain with OpenSSL: a self-signed CA, then a server certificate
 * signed with the CA's key. make_test_certificate runs the helpers in a fixed order: key, basic
 * fields, issuer, extensions, and the signature last, because it covers everything set before it.
 * The caller gets the server certificate and key and the CA as PEM text, while the CA's private
 * key is freed on return.
 */
#include "testing/test_certificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>

namespace quorvix::testing {

void X509Free::operator()(X509* cert) const { X509_free(cert); }
void KeyFree::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

namespace {

using Cert = std::unique_ptr<X509, X509Free>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// A test cannot go on without its certificate.
void check(bool ok, const char* step) {
  if (ok) return;
  std::fprintf(stderr, "test certificate: %s failed\n", step);
  std::abort();
}

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key");
  return key;
}

// The context names issuer and subject because some values are computed from them: "hash" from the
// subject's public key, "keyid" from the issuer's key identifier. Both must be in place before the
// call.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  // X509_add_ext stores a copy, so ext still belongs to this function and is freed below.
  check(X509_add_ext(cert, ext, -1) == 1, "add extension");
  X509_EXTENSION_free(ext);
}

Cert new_cert(EVP_PKEY* key, long serial, const std::string& common_name) {
  Cert cert(X509_new());
  check(cert != nullptr, "certificate");
  // X.509 counts versions from zero, so 2 means version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 86400);
  check(X509_set_pubkey(cert.get(), key) == 1, "public key");
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  return cert;
}

std::string to_pem(X509* cert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "pem");
  char* data = nullptr;
  // data points into the BIO's own buffer, so the text is copied out before bio is freed.
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

}  // namespace

TestCertificate make_test_certificate(const std::vector<std::string>& hosts) {
  Key ca_key = new_key();
  Cert ca = new_cert(ca_key.get(), 1, "Quorvix test CA");
  check(X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) == 1, "issuer");
  add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "sign CA");

  Key key = new_key();
  Cert cert = new_cert(key.get(), 2, hosts.empty() ? "localhost" : hosts.front());
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get())) == 1, "issuer");
  std::string names = "IP:127.0.0.1";
  for (const std::string& host : hosts) names += ",DNS:" + host;
  add_extension(cert.get(), ca.get(), NID_subject_alt_name, names);
  add_extension(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
  add_extension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  add_extension(cert.get(), ca.get(), NID_authority_key_identifier, "keyid");
  check(X509_sign(cert.get(), ca_key.get(), EVP_sha256()) > 0, "sign server");

  return TestCertificate{std::move(cert), std::move(key), to_pem(ca.get())};
}

}  // namespace quorvix::testing
