// HttpData: everything one HTTP request needs to know before it starts (the
// URLs to try, the method, the query or the POST members, the time limit,
// the retries and whether the body is encrypted). It also carries the retry
// state across attempts, so an HTTPRequest restarted after a failure picks
// the next URL from here.
//
// Written by its owner on the main thread before Start; read by the request's
// worker during an attempt. Nothing here locks: a description is not changed
// while its request runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

namespace TarnCore {

class HttpData {
 public:
  explicit HttpData(std::string url);

  // Time limit in milliseconds; whole seconds of it bound the wait for the
  // response head (HTTPRequest).
  int32_t timeout = 5000;
  // Bounds for an answer that is read whole into memory, 0 for none: the
  // most body bytes taken (a longer body, or a longer declared length,
  // ends the attempt as HTTPResponse::TooLarge) and the time in
  // milliseconds from the start of an attempt to the end of its body.
  int64_t maxBodyBytes = 0;
  int32_t totalTimeout = 0;
  // Sent with a POST, and only with a POST.
  std::string contentType = "application/json;charset=UTF-8";
  // Encrypt the POST body with the payload cipher.
  bool isEncrypt = true;

  // Stored upper-cased. Empty until set: a description without a method
  // fails when its request starts.
  const std::string& method() const { return m_method; }
  void method(const std::string& value);
  bool IsPost() const { return m_method == "POST"; }

  // Sets both the retries of the current URL and those of every later one.
  void retryCount(int32_t value);

  // The JSON text of the POST members; empty when none was added.
  std::string body() const;
  // A new key goes after the existing ones; a known key keeps its place.
  void AddPostData(const std::string& key, const std::string& value);
  // "?k=v" first, "&k=v" after; the value is percent-encoded byte by byte
  // (letters and digits too) when isEncryption, the key never.
  void AddGetData(const std::string& key, const std::string& value, bool isEncryption);
  const std::string& GetSB() const { return m_getSB; }

  void AddCandidateUrl(std::string url);
  // Throws std::out_of_range once CheckRetryUrl has run past the last URL.
  const std::string& GetCurUrl() const;
  size_t UrlCount() const { return m_urlList.size(); }

  // After a failed attempt: true when another attempt should run, on the
  // same URL while its retries last, then on the next URL with a fresh
  // count; false when the last URL is used up.
  bool CheckRetryUrl();

  // "%78%20%79" for "x y": every byte as "%" and two lower-case hex digits.
  static std::string PercentEncode(const std::string& value);
  // A relative path as it goes into a URL: every byte but the unreserved
  // characters (letters, digits, "-", ".", "_", "~") and "/" as "%" and two
  // upper-case hex digits, so that "%2e%2e", "#", "?" or a space in a name
  // reach the server as the name's own bytes.
  static std::string EscapePath(std::string_view path);

 private:
  int32_t m_maxRetryCount = 2;
  std::string m_method;
  std::unique_ptr<rapidjson::Document> jsonData;
  int32_t m_restRetryCount = 2;
  std::string m_getSB;
  int32_t m_urlIndex = 0;
  std::vector<std::string> m_urlList;
};

}  // namespace TarnCore
