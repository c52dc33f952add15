// HTTPResponse: what an HTTP request hands its caller, once, after its last
// attempt. Success is an empty (or absent) error text; the body is handed
// over as it arrived, never decrypted here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace TarnCore {

class HTTPResponse {
 public:
  // The raw body; absent on failure.
  std::optional<std::vector<uint8_t>> data;

  const std::string& GetResponseText() const { return m_responseText; }
  void Response(std::string text) { m_responseText = std::move(text); }

  // "error: " and a description on failure; absent on success.
  const std::optional<std::string>& Error() const { return m_error; }
  void Error(std::optional<std::string> text) { m_error = std::move(text); }
  bool Failed() const { return m_error && !m_error->empty(); }
  // The failure was a body longer than HttpData::maxBodyBytes.
  bool TooLarge() const { return m_tooLarge; }
  void TooLarge(bool value) { m_tooLarge = value; }

  // The URL of the final attempt, without its query string.
  const std::string& Url() const { return m_url; }
  void Url(std::string url) { m_url = std::move(url); }

 private:
  std::string m_responseText;
  std::optional<std::string> m_error;
  std::string m_url;
  bool m_tooLarge = false;
};

}  // namespace TarnCore
