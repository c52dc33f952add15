// A certificate authority made for one test, and a server certificate it
// signed for 127.0.0.1, written with the openssl command line into a fresh
// folder, so HTTPS tests check a real chain of trust instead of switching
// the check off.
#pragma once

#include <string>

namespace tarn_test {

struct TestCertificates {
  std::string dir;         // removed with the object
  std::string caFile;      // the authority's certificate (PEM): the trust store to name
  std::string serverCert;  // for CN and IP 127.0.0.1, signed by the authority
  std::string serverKey;
  bool ok = false;         // every openssl step succeeded

  TestCertificates();
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;
};

}  // namespace tarn_test
