// The set-up every transfer shares, on a bare easy handle as any transfer of
// the framework drives it: redirects followed up to the limit and only to
// http or https, other schemes refused, and a pooled handle coming back with
// nothing of its previous use.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <httplib.h>

#include "ServeOnLoopback.h"
#include "net/CurlTransfer.h"

namespace {

using namespace std::chrono_literals;
namespace CurlTransfer = TarnCore::CurlTransfer;

class CurlTransferTest : public ::testing::Test {
 protected:
  CurlTransferTest() {
    // /hop/N redirects to /hop/N-1; /hop/0 answers.
    server_.Get(R"(/hop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      const int left = std::stoi(req.matches[1]);
      if (left == 0) return res.set_content(req.method, "text/plain");
      res.set_redirect(Url("/hop/" + std::to_string(left - 1)));
    });
    server_.Get("/to-file", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
    server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.method + ":" + req.body, "text/plain");
    });
    // One request per connection: a pooled handle's kept-alive connection
    // would hold a server thread, and stop() waits for it.
    server_.set_keep_alive_max_count(1);
    port_ = tarn_test::ServeOnLoopback(server_, thread_);
  }
  ~CurlTransferTest() override {
    server_.stop();
    thread_.join();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  struct Result {
    CURLcode code;
    std::string body;
    std::string error;
  };
  // One transfer on a pooled handle, set up as every transfer is; extra
  // adds what the caller would (a body, a method).
  Result Fetch(const std::string& url, const std::function<void(CURL*)>& extra = {}) {
    CURL* easy = CurlTransfer::TakeEasy();
    last_ = easy;
    char error[CURL_ERROR_SIZE] = {};
    CurlTransfer::SetUp(easy, {url, error, 2000});
    if (extra) extra(easy);
    std::string body;
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* out) {
      static_cast<std::string*>(out)->append(p, s * n);
      return s * n;
    });
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    CURLcode code = curl_easy_perform(easy);
    CurlTransfer::GiveEasy(easy);
    return {code, body, error};
  }

  CURL* last_ = nullptr;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(CurlTransferTest, RedirectsAreFollowedUpToTheLimitAndOnlyToHttp) {
  struct Case {
    std::string path;
    CURLcode code;
  };
  const Case cases[] = {
      {"/hop/" + std::to_string(CurlTransfer::kMaxRedirects), CURLE_OK},
      {"/hop/" + std::to_string(CurlTransfer::kMaxRedirects + 1), CURLE_TOO_MANY_REDIRECTS},
      {"/to-file", CURLE_UNSUPPORTED_PROTOCOL},
  };
  for (const Case& c : cases) {
    Result r = Fetch(Url(c.path));
    EXPECT_EQ(r.code, c.code) << c.path << ": " << r.error;
    if (c.code == CURLE_OK) EXPECT_EQ(r.body, "GET");
    else EXPECT_FALSE(r.error.empty()) << c.path;
  }
}

TEST_F(CurlTransferTest, SchemesOtherThanHttpAreRefusedBeforeAnythingIsRead) {
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
    Result r = Fetch(url);
    EXPECT_EQ(r.code, CURLE_UNSUPPORTED_PROTOCOL) << url;
    EXPECT_TRUE(r.body.empty()) << url;
  }
}

TEST_F(CurlTransferTest, AHandleGivenBackIsReusedWithNothingOfItsLastTransfer) {
  Result posted = Fetch(Url("/echo"), [](CURL* easy) { curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "k=v"); });
  EXPECT_EQ(posted.body, "POST:k=v");
  CURL* used = last_;
  Result got = Fetch(Url("/hop/0"));
  EXPECT_EQ(last_, used);  // the handle given back last comes out first
  EXPECT_EQ(got.code, CURLE_OK) << got.error;
  EXPECT_EQ(got.body, "GET");  // not a POST again: SetUp reset the handle
}

}  // namespace
