// The request description on its own: query and body building, the retry
// walk over the URLs, and the text forms of statuses and Error records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Error.h"
#include "net/HTTPRequest.h"
#include "net/HttpData.h"

using TarnCore::HttpData;
using TarnCore::HTTPRequest;

TEST(HttpDataTest, QueryPairsAreJoinedAndOnlyEncodedValuesArePercentEncoded) {
  HttpData data("http://host/path");
  // No pairs means an empty text, not a lone "?": the question mark comes with the first pair.
  EXPECT_EQ(data.GetSB(), "");
  data.AddGetData("a", "1", false);
  data.AddGetData("b", "x y", true);
  // The key stays as given; every byte of the value is encoded, lower-case.
  data.AddGetData("k y", "\xc3\xa9Z", true);
  // Letters are escaped as well as the space: "x y" is the bytes 78 20 79, the two UTF-8 bytes of
  // é give %c3%a9 and Z gives %5a. The space in the key "k y" goes through raw.
  EXPECT_EQ(data.GetSB(), "?a=1&b=%78%20%79&k y=%c3%a9%5a");
}

TEST(HttpDataTest, PostMembersKeepTheirOrderAndAKnownKeyIsReplacedInPlace) {
  HttpData data("http://host/path");
  EXPECT_EQ(data.body(), "");
  data.AddPostData("user", "ann");
  data.AddPostData("n", "1");
  data.AddPostData("user", "bob \"b\"");
  // The second "user" takes over the place of the first, so it still stands before n. Quotes
  // inside a value are escaped, and "1" stays a JSON string.
  EXPECT_EQ(data.body(), R"({"user":"bob \"b\"","n":"1"})");
}

TEST(HttpDataTest, MethodIsStoredUpperCased) {
  HttpData data("http://host/path");
  EXPECT_FALSE(data.IsPost());
  data.method("post");
  EXPECT_EQ(data.method(), "POST");
  EXPECT_TRUE(data.IsPost());
  data.method("Get");
  EXPECT_EQ(data.method(), "GET");
  EXPECT_FALSE(data.IsPost());
}

TEST(HttpDataTest, RetriesWalkEachUrlBeforeMovingToTheNext) {
  struct Case {
    std::vector<std::string> urls;
    int retryCount;  // -1: the default
    std::vector<std::string> attempts;
  };
  // A retry count of r means r + 1 attempts per URL: two URLs with 1 give four attempts. The
  // default case yields three, so it acts like a count of 2.
  const std::vector<Case> cases = {
      {{"u1"}, -1, {"u1", "u1", "u1"}},
      {{"u1"}, 0, {"u1"}},
      {{"u1", "u2"}, 1, {"u1", "u1", "u2", "u2"}},
      {{"u1", "u2", "u3"}, 0, {"u1", "u2", "u3"}},
  };
  for (const Case& c : cases) {
    HttpData data(c.urls[0]);
    for (size_t i = 1; i < c.urls.size(); ++i) data.AddCandidateUrl(c.urls[i]);
    if (c.retryCount >= 0) data.retryCount(c.retryCount);
    std::vector<std::string> attempts;
    // The URL is read before the check because CheckRetryUrl uses up an attempt: with a count of
    // 0, asking first would already end the walk.
    do {
      attempts.push_back(data.GetCurUrl());
      // Ends the test if the walk does not stop by itself; the longest case needs four attempts.
      ASSERT_LT(attempts.size(), 20u);
    } while (data.CheckRetryUrl());
    EXPECT_EQ(attempts, c.attempts) << "first URL " << c.urls[0] << ", " << c.urls.size() << " URLs";
    // Used up: there is no current URL any more, and asking again stays false.
    EXPECT_THROW(data.GetCurUrl(), std::out_of_range);
    EXPECT_FALSE(data.CheckRetryUrl());
  }
}

TEST(HttpDataTest, StatusNamesAreTheRegisteredPhrasesWithoutSpaces) {
  // 299 and 0 have no registered phrase and come out as their digits. 203 loses its hyphen along
  // with the space.
  const std::vector<std::pair<long, std::string>> cases = {
      {204, "NoContent"},     {404, "NotFound"},     {500, "InternalServerError"}, {206, "PartialContent"},
      {414, "URITooLong"},    {203, "NonAuthoritativeInformation"},                {299, "299"},
      {505, "HTTPVersionNotSupported"},              {0, "0"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(HTTPRequest::StatusName(code), name) << code;
}

TEST(HttpDataTest, ErrorPrintsDomainNativeCodeCodeAndDescriptionInThatOrder) {
  Error error;
  EXPECT_EQ(error.ToString(), "[Domain: 0 NativeCode: 0 Code: 0 Description: ]");
  error.Domain(ErrorDomain::SDK);
  error.Code(ErrorHttpCode::SDKGameAdFailed);
  error.NativeCode(42);
  error.Description(std::nullopt);
  EXPECT_EQ(error.ToString(), "[Domain: -5000 NativeCode: 42 Code: -5003 Description: ]");
  // Printing filled the absent description in.
  ASSERT_TRUE(error.Description().has_value());
  EXPECT_EQ(*error.Description(), "");
  error.Description("no fill");
  EXPECT_EQ(error.ToString(), "[Domain: -5000 NativeCode: 42 Code: -5003 Description: no fill]");
}

TEST(HttpDataTest, APathIsEscapedByteByByteExceptUnreservedCharactersAndSlashes) {
  const struct {
    std::string path, escaped;
  } cases[] = {
      {"res/ui/panel_1.abx", "res/ui/panel_1.abx"},
      {"Lua/a-b~c.lua", "Lua/a-b~c.lua"},
      {"res/%2e%2e/x", "res/%252e%252e/x"},
      {"res/a#b", "res/a%23b"},
      {"res/a?b=c&d", "res/a%3Fb%3Dc%26d"},
      {"res/with space", "res/with%20space"},
      {"res/\xc3\xa9t\xc3\xa9", "res/%C3%A9t%C3%A9"},
      {std::string("res/a\0b", 7), "res/a%00b"},
      {"res/a+b;c:d@e", "res/a%2Bb%3Bc%3Ad%40e"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HttpData::EscapePath(c.path), c.escaped) << c.path;
}
