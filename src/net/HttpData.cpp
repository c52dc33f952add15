// The description of one HTTP request and its retry bookkeeping.
#include "net/HttpData.h"

#include <cctype>
#include <stdexcept>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace TarnCore {

// Holds the URLs, query text and POST members of a request and decides which URL the next attempt
// uses. Query pairs are appended to one string, while POST members collect in a JSON document that
// is created with the first member and serialized by body(). Candidate URLs are tried in the order
// they were added, after the constructor's. GetCurUrl reads the index that CheckRetryUrl advances,
// so a failed attempt must go through CheckRetryUrl before the URL is read again.
HttpData::HttpData(std::string url) { m_urlList.push_back(std::move(url)); }

void HttpData::method(const std::string& value) {
  m_method = value;
  // toupper is undefined for negative values other than EOF, so bytes above 0x7F must pass as
  // unsigned char.
  for (char& c : m_method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void HttpData::retryCount(int32_t value) {
  m_maxRetryCount = value;
  m_restRetryCount = value;
}

std::string HttpData::body() const {
  if (!jsonData || jsonData->MemberCount() == 0) return {};
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  jsonData->Accept(writer);
  return std::string(out.GetString(), out.GetSize());
}

void HttpData::AddPostData(const std::string& key, const std::string& value) {
  if (!jsonData) {
    jsonData = std::make_unique<rapidjson::Document>();
    jsonData->SetObject();
  }
  auto& alloc = jsonData->GetAllocator();
  rapidjson::Value text(value.data(), static_cast<rapidjson::SizeType>(value.size()), alloc);
  // The lookup only borrows key's bytes; a name that is added must be copied into the document's
  // allocator, as it outlives this call.
  auto found = jsonData->FindMember(rapidjson::StringRef(key.data(), key.size()));
  if (found != jsonData->MemberEnd()) {
    found->value = std::move(text);
    return;
  }
  rapidjson::Value name(key.data(), static_cast<rapidjson::SizeType>(key.size()), alloc);
  jsonData->AddMember(std::move(name), std::move(text), alloc);
}

std::string HttpData::PercentEncode(const std::string& value) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(value.size() * 3);
  for (unsigned char byte : value) {
    out.push_back('%');
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0xF]);
  }
  return out;
}

void HttpData::AddGetData(const std::string& key, const std::string& value, bool isEncryption) {
  m_getSB += m_getSB.empty() ? '?' : '&';
  m_getSB += key;
  m_getSB += '=';
  m_getSB += isEncryption ? PercentEncode(value) : value;
}

void HttpData::AddCandidateUrl(std::string url) { m_urlList.push_back(std::move(url)); }

const std::string& HttpData::GetCurUrl() const {
  if (m_urlIndex < 0 || static_cast<size_t>(m_urlIndex) >= m_urlList.size())
    throw std::out_of_range("HttpData: no URL left to try (index " + std::to_string(m_urlIndex) + " of " +
                            std::to_string(m_urlList.size()) + ")");
  return m_urlList[static_cast<size_t>(m_urlIndex)];
}

bool HttpData::CheckRetryUrl() {
  // With a retry count of 2, a URL gets three attempts: two failures lower the count to 1 and 0,
  // the third to -1, which moves on to the next URL.
  if (--m_restRetryCount >= 0) return true;
  if (static_cast<size_t>(++m_urlIndex) >= m_urlList.size()) return false;
  m_restRetryCount = m_maxRetryCount;
  return true;
}

std::string HttpData::EscapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    // "%" is not kept, so the path must come unescaped: "a%20b" would become "a%2520b".
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (kept) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace TarnCore
