// Error: the failure record that the native SDK bridge hands to a script's
// handler, with the two tables of codes it is filled from. Its domains name
// every subsystem (transport, unzip, update, RPC, SDK, files, package), so it
// sits at the bottom of the layers, where each of them can use it; the HTTP
// requests themselves report failures as text. The three names stand in the
// global namespace, where the scripts and the bridge expect them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Where a failure came from.
struct ErrorDomain {
  static constexpr int32_t Http = -1000;
  static constexpr int32_t Unzip = -2000;
  static constexpr int32_t Update = -3000;
  static constexpr int32_t RPC = -4000;
  static constexpr int32_t SDK = -5000;
  static constexpr int32_t File = -6000;
  static constexpr int32_t APK = -7000;
};

// What failed. The SDK codes share the table with the transport ones.
struct ErrorHttpCode {
  static constexpr int32_t HttpBadUrl = -1000;
  static constexpr int32_t HttpTimeout = -1001;
  static constexpr int32_t HttpUnsupportURL = -1002;
  static constexpr int32_t HttpCannotFindHost = -1003;
  static constexpr int32_t HttpCannotConnectToHost = -1004;
  static constexpr int32_t HttpNetworkConnectionLost = -1005;
  static constexpr int32_t HttpDNSLookupFailed = -1006;
  static constexpr int32_t HttpCannotParseResponse = -1017;
  static constexpr int32_t HttpSecureConnectionFailed = -1200;
  static constexpr int32_t HttpServerCertificateUntrusted = -1202;
  static constexpr int32_t HttpOtherError = -1999;
  static constexpr int32_t SDKAccountLoignFailed = -5000;
  static constexpr int32_t SDKAccountBindingFailed = -5001;
  static constexpr int32_t SDKGameAdFailed = -5003;
};

class Error {
 public:
  int32_t Domain() const { return m_domain; }
  void Domain(int32_t value) { m_domain = value; }
  int32_t Code() const { return m_code; }
  void Code(int32_t value) { m_code = value; }
  int32_t NativeCode() const { return m_nativeCode; }
  void NativeCode(int32_t value) { m_nativeCode = value; }
  // Absent only when a writer set it so; it starts empty.
  const std::optional<std::string>& Description() const { return m_description; }
  void Description(std::optional<std::string> value) { m_description = std::move(value); }

  // "[Domain: d NativeCode: n Code: c Description: text]". An absent
  // description is first replaced by the empty text, so the record reads
  // the same afterwards as it printed.
  std::string ToString();

 private:
  int32_t m_domain = 0;
  int32_t m_code = 0;
  int32_t m_nativeCode = 0;
  std::optional<std::string> m_description = std::string();
};
