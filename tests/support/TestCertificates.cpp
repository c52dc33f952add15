// The test authority: three openssl runs (authority, server request, signed
// server certificate), each quiet unless it fails.
#include "TestCertificates.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tarn_test {

// Makes a temporary folder and lets three openssl commands fill it: the authority, then a request
// with the server's key, then the certificate signed from both. Each command reads files made
// before it, so their order is fixed. Callers must check ok, which turns true only after the last
// one; the destructor deletes the folder.
TestCertificates::TestCertificates() {
  dir = (std::filesystem::temp_directory_path() / "tarn-ca-XXXXXX").string();
  if (!mkdtemp(dir.data())) return;
  caFile = dir + "/ca.pem";
  serverCert = dir + "/server.pem";
  serverKey = dir + "/server-key.pem";
  const std::string caKey = dir + "/ca-key.pem", request = dir + "/server.csr", ext = dir + "/server.ext";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(ext) << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
  const std::string quiet = " >/dev/null 2>&1";
  const std::string steps[] = {
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=Tarn-Test-CA"
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign -keyout " +
          caKey + " -out " + caFile + quiet,
      "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 -keyout " +
          serverKey + " -out " + request + quiet,
      "openssl x509 -req -in " + request + " -CA " + caFile + " -CAkey " + caKey +
          " -CAcreateserial -days 1 -extfile " + ext + " -out " + serverCert + quiet,
  };
  for (const auto& step : steps)
    if (std::system(step.c_str()) != 0) return;
  ok = true;
}

TestCertificates::~TestCertificates() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

}  // namespace tarn_test
