// HttpFront: the HTTP/1.1 side of `tarn serve`, event loops (epoll) that
// hold every connection, so that phones which connect and say nothing, send
// a header line every few seconds, or keep their connection open between
// downloads cost a descriptor each and never a thread: a normal request is
// answered at once beside hundreds of them.
//
// What it accepts, and the limits that keep a peer from holding it:
//   - GET, HEAD and POST, HTTP/1.0 and 1.1, keep-alive (1.1 unless
//     "Connection: close"; 1.0 only when asked), pipelined requests in order;
//   - a request head of at most 16 KiB and a body (Content-Length only) of
//     at most maxBodyBytes; beyond: 431 or 413, and the connection closes;
//   - a whole request (head and body) must arrive within requestSeconds of
//     its first byte, and the next request must begin within
//     keepAliveSeconds of the last answer: else the connection is closed;
//   - an answer the peer stops reading for sendSeconds is abandoned;
//   - at most maxConnections at once: one more is answered 503 and closed.
//
// With more than one loop (options.loops), each runs on a thread of its own
// and keeps the connections it accepted. The handler runs on the loop's
// thread, one request at a time per loop: it must be quick (open a file,
// read a small one) and, with several loops, safe to call from each. A body may be bytes or a piece of
// an open file, sent with sendfile as the socket takes it, so a file of any
// size costs no memory. log is called after each answer, on the loop's
// thread.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace TarnRelease {

struct HttpRequest {
  std::string method;
  std::string target;   // as sent
  std::string path;     // the target's path, percent-decoded
  std::string version;  // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  std::string remoteAddress;
  int remotePort = 0;

  // The first header of that (lower-case) name; "" without one.
  std::string Header(const std::string& lowerName) const;
  bool HasHeader(const std::string& lowerName) const;
};

// An open file shared by the pieces that send from it.
struct OpenFile {
  int fd = -1;
  explicit OpenFile(int descriptor) : fd(descriptor) {}
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
};

struct HttpPiece {
  std::string bytes;                // sent when file is null
  std::shared_ptr<OpenFile> file;   // else length bytes of it from offset
  off_t offset = 0;
  std::size_t length = 0;
  std::size_t Size() const { return file ? length : bytes.size(); }
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Length and Connection are added
  std::vector<HttpPiece> body;
  void SetText(std::string text, std::string contentType);
};

struct HttpFrontOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
  int keepAliveSeconds = 10;
  int requestSeconds = 10;
  int sendSeconds = 30;
  std::size_t maxConnections = 4096;  // shared out among the loops
  // Event loops, each on a thread of its own, taking turns at accepting.
  unsigned loops = 1;
  std::size_t maxBodyBytes = 1 << 20;
  std::size_t maxRequestsPerConnection = 1000;
  std::function<void(const HttpRequest&, HttpResponse&)> handler;
  std::function<void(const HttpRequest&, const HttpResponse&, std::size_t bodyBytes)> log;
};

class HttpFront {
 public:
  // Binds (throws std::runtime_error saying why when it cannot); Run serves.
  explicit HttpFront(HttpFrontOptions options);
  ~HttpFront();
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;

  int port() const;
  // Serves until Stop; on the calling thread.
  void Run();
  // From any thread, before or during Run: Run returns soon after.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The reason phrase of a status code ("OK", "Not Found", ...).
const char* HttpReason(int status);

}  // namespace TarnRelease
