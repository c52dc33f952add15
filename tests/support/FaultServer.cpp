// The fault server: blocking sockets, one thread per connection, and each
// fault written out byte for byte as it would happen on a network.
#include "FaultServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <csignal>
#include <fstream>
#include <sstream>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace tarn_test {

namespace {

// 256 << 20 is 268435456 bytes, built as a 64-bit value. Answer adds it to Content-Length and then
// sends up to that much filler, 4096 pieces of 64 KiB.
constexpr std::int64_t kOversizeExtra = std::int64_t{256} << 20;
// Checked before each read of up to 4096 bytes, so a head being collected can reach 16384 + 4096 =
// 20480 bytes before ReadHead gives up.
constexpr std::size_t kMaxHead = 16 << 10;

// The caller owns the returned context. On failure it is null and problem names the pair of files.
// The certificate is loaded before the key, so OpenSSL can reject a key that does not belong to
// it.
SSL_CTX* MakeTls(const std::string& cert, const std::string& key, std::string& problem) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    problem = "cannot load " + cert + " and " + key;
    SSL_CTX_free(ctx);
    return nullptr;
  }
  // Every connection shows its certificate: nothing to resume from.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  // Tickets leave the session state with the client, so switching off the server's cache would not
  // rule out resumption by itself.
  SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
  return ctx;
}

// found tells a missing file from an empty one, since both give an empty string.
std::string ReadWhole(const std::string& path, bool& found) {
  std::ifstream in(path, std::ios::binary);
  found = static_cast<bool>(in);
  std::ostringstream bytes;
  if (found) bytes << in.rdbuf();
  return std::move(bytes).str();
}

// The value of a request header (name in lower case), or "".
std::string HeaderValue(const std::string& head, const std::string& name) {
  // Starting at the first line break skips the request line. The first matching header wins:
  // "Range: bytes=5-" asked for as "range" gives "bytes=5-".
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    const std::size_t start = at + 2, end = head.find("\r\n", start);
    if (end == std::string::npos) break;
    const std::string line = head.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string key = line.substr(0, colon);
      // tolower is undefined for negative values other than EOF, hence the step through unsigned
      // char.
      for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (key == name) {
        std::size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        return line.substr(v);
      }
    }
    at = end;
  }
  return {};
}

// The same bytes give the same tag within one run, which is all std::hash promises. With a 64-bit
// size_t the text is 16 hex digits and two quotes, well within the array.
std::string StrongTag(const std::string& body) {
  char text[32];
  std::snprintf(text, sizeof text, "\"%016zx\"", std::hash<std::string>{}(body));
  return text;
}

}  // namespace

// One client connection, plain while ssl is null. Its serving thread does the reading, writing and
// closing; other threads only call Shutdown.
struct FaultServer::Connection {
  // Guards fd between Shutdown and Close. Read and Write do not take it, so Shutdown can interrupt
  // a thread blocked in either.
  std::mutex lock;
  int fd = -1;
  SSL* ssl = nullptr;
  // Bytes received but not yet consumed; whatever follows one head stays here for the next
  // ReadHead.
  std::string buffered;

  bool Write(const char* data, std::size_t size) {
    while (size > 0) {
      // Either call may take only part of the data, so the loop advances by what was written.
      // MSG_NOSIGNAL covers send; SSL_write has no such flag and relies on the constructor
      // ignoring SIGPIPE.
      const long wrote = ssl ? SSL_write(ssl, data, static_cast<int>(size))
                             : ::send(fd, data, size, MSG_NOSIGNAL);
      if (wrote <= 0) return false;
      data += wrote;
      size -= static_cast<std::size_t>(wrote);
    }
    return true;
  }
  bool Write(const std::string& text) { return Write(text.data(), text.size()); }

  long Read(char* into, std::size_t size) {
    return ssl ? SSL_read(ssl, into, static_cast<int>(size)) : ::recv(fd, into, size, 0);
  }

  // The next request's head, or nothing when the client is gone.
  std::optional<std::string> ReadHead() {
    char piece[4096];
    while (buffered.find("\r\n\r\n") == std::string::npos) {
      if (buffered.size() > kMaxHead) return std::nullopt;
      const long got = Read(piece, sizeof piece);
      if (got <= 0) return std::nullopt;
      buffered.append(piece, static_cast<std::size_t>(got));
    }
    // The 4 keeps the blank line in the head, so its last header also ends in a line break, which
    // HeaderValue needs to see it.
    const std::size_t end = buffered.find("\r\n\r\n") + 4;
    std::string head = buffered.substr(0, end);
    buffered.erase(0, end);
    return head;
  }

  // Waits up to ms for the client to hang up; true when it did. A client
  // waiting for an answer sends nothing, so anything it sends (a FIN, a
  // TLS close alert) means it gave up.
  bool ClientGone(int ms) {
    // poll also reports a hang-up or socket error without being asked, and those count as gone
    // too. A timeout gives 0 and counts as still there.
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }

  // Wakes the serving thread but leaves the descriptor open. Closing it here could let the system
  // reuse the number while that thread still reads from it.
  void Shutdown() {
    std::lock_guard guard(lock);
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  }

  void Close(bool reset) {
    std::lock_guard guard(lock);
    if (fd < 0) return;
    if (reset) {
      // Lingering on with a time of zero makes close send a TCP reset instead of the usual FIN.
      // The TLS close alert is skipped as well, so the client sees no orderly end.
      linger hard{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    } else if (ssl) {
      SSL_shutdown(ssl);
    }
    if (ssl) SSL_free(ssl);
    ssl = nullptr;
    ::close(fd);
    // Turns later Shutdown and Close calls into no-ops; the object stays in connections_ after its
    // socket is gone.
    fd = -1;
  }
};

// Any failure returns with listener_ still -1, which is what Available tests. The acceptor starts
// last because it reads listener_ without a lock.
FaultServer::FaultServer(std::string root, std::optional<Tls> tls) : root_(std::move(root)) {
  // A client that hangs up mid-answer must not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  if (tls) {
    goodTls_ = MakeTls(tls->certFile, tls->keyFile, problem_);
    badTls_ = MakeTls(tls->badCertFile, tls->badKeyFile, problem_);
    if (!goodTls_ || !badTls_) return;
  }
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left at 0 for bind, so the system picks one and getsockname reads it back into
  // addr.
  socklen_t len = sizeof addr;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 64) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    problem_ = "cannot listen on 127.0.0.1";
    if (s >= 0) ::close(s);
    return;
  }
  listener_ = s;
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

// The order matters: set the flag, wake and join the acceptor so that no connection can be added,
// then shut down the connections and join their threads. The TLS contexts go last because serving
// threads use them.
FaultServer::~FaultServer() {
  stopping_.store(true);
  if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  if (listener_ >= 0) ::close(listener_);
  std::vector<std::thread> servers;
  {
    std::lock_guard guard(lock_);
    for (auto& c : connections_) c->Shutdown();
    // The threads are moved out so that they are joined without lock_. Serve and Answer take that
    // lock, and joining while holding it could deadlock.
    servers.swap(servers_);
  }
  for (auto& t : servers) t.join();
  SSL_CTX_free(static_cast<SSL_CTX*>(goodTls_));
  SSL_CTX_free(static_cast<SSL_CTX*>(badTls_));
}

std::string FaultServer::Origin() const {
  return std::string(goodTls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// Serve looks the fault up once per request, so a change affects later requests, not an answer
// already under way.
void FaultServer::SetFault(const std::string& path, Fault fault) {
  std::lock_guard guard(lock_);
  faults_[path] = fault;
}

void FaultServer::ClearFaults() {
  std::lock_guard guard(lock_);
  faults_.clear();
}

void FaultServer::SetRangeMode(RangeMode mode) {
  std::lock_guard guard(lock_);
  rangeMode_ = mode;
}

std::vector<std::string> FaultServer::Ranges() {
  std::lock_guard guard(lock_);
  return ranges_;
}

std::vector<std::string> FaultServer::Requests() {
  std::lock_guard guard(lock_);
  return requests_;
}

// -1 means no GET for path has reached Answer. A status reply such as 404 leaves 0, because only
// file and filler bytes are recorded.
std::int64_t FaultServer::BodyBytesSent(const std::string& path) {
  std::lock_guard guard(lock_);
  auto it = sent_.find(path);
  return it == sent_.end() ? -1 : it->second;
}

void FaultServer::Accept() {
  while (Running()) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (!Running()) return;
      continue;
    }
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    std::lock_guard guard(lock_);
    // Checked again under the lock, since stopping may have begun while accept4 was returning.
    if (!Running()) {
      ::close(fd);
      return;
    }
    connections_.push_back(connection);
    // The thread holds its own reference to the connection. Its handshake runs there too, so a
    // slow client does not hold up the acceptor.
    servers_.emplace_back([this, connection] { Serve(connection); });
  }
}

void FaultServer::SetBadCertificate(bool bad) {
  // Set before the open connections are cut, so that a client reconnecting at once meets the newly
  // chosen certificate.
  badCertificate_.store(bad);
  std::lock_guard guard(lock_);
  for (auto& connection : connections_) connection->Shutdown();
}

void FaultServer::Serve(std::shared_ptr<Connection> c) {
  if (goodTls_) {
    SSL_CTX* ctx = static_cast<SSL_CTX*>(badCertificate_.load() ? badTls_ : goodTls_);
    c->ssl = SSL_new(ctx);
    SSL_set_fd(c->ssl, c->fd);
    if (SSL_accept(c->ssl) != 1) {
      ERR_clear_error();
      return c->Close(false);
    }
  }
  bool reset = false;
  while (Running()) {
    auto head = c->ReadHead();
    if (!head) break;
    // For "GET /a.txt HTTP/1.1" space is 3 and end is 10, so the path is the 6 characters from 4.
    // Without any space both searches fail and the request gets 405.
    const std::size_t space = head->find(' '), end = head->find(' ', space + 1);
    if (head->compare(0, 4, "GET ") != 0 || end == std::string::npos) {
      c->Write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      break;
    }
    const std::string path = head->substr(space + 1, end - space - 1);
    Fault fault = Fault::None;
    {
      // Path and range are added under one lock, so entries with the same index in Requests and
      // Ranges belong to the same request.
      std::lock_guard guard(lock_);
      requests_.push_back(path);
      ranges_.push_back(HeaderValue(*head, "range"));
      if (auto it = faults_.find(path); it != faults_.end()) fault = it->second;
    }
    // Remembered for the Close after the loop, the only place where Reset and Truncate differ.
    reset = fault == Fault::Reset;
    // Every fault ends its connection, one way or another.
    if (!Answer(*c, path, *head, fault) || fault != Fault::None) break;
  }
  c->Close(reset);
}

bool FaultServer::Answer(Connection& c, const std::string& path, const std::string& request, Fault fault) {
  {
    std::lock_guard guard(lock_);
    sent_[path] = 0;
  }
  // Gives its own Content-Length, so after a 404 for a missing file the connection can carry
  // another request.
  auto status = [&](const char* line) {
    const std::string body = std::string(line) + "\n";
    return c.Write(std::string("HTTP/1.1 ") + line + "\r\nContent-Type: text/plain\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body);
  };
  if (fault == Fault::NotFound) return status("404 Not Found");
  if (fault == Fault::ServerError) return status("500 Internal Server Error");

  bool found = false;
  std::string body =
      path.find("..") == std::string::npos && path.size() > 1 ? ReadWhole(root_ + path, found) : std::string();
  if (!found) return status("404 Not Found");
  // Taken before a range cuts the body, so a partial answer carries the tag of the whole file.
  const std::string tag = StrongTag(body);
  RangeMode mode;
  {
    std::lock_guard guard(lock_);
    mode = rangeMode_;
  }
  std::string statusLine = "200 OK", extra = "ETag: " + tag + "\r\n";
  const std::string range = HeaderValue(request, "range"), ifRange = HeaderValue(request, "if-range");
  std::size_t from = 0;
  if (mode != RangeMode::Ignore && range.rfind("bytes=", 0) == 0 && range.back() == '-' &&
      (ifRange.empty() || ifRange == tag)) {
    // stoull stops at the dash: "bytes=100-" gives 100. A start equal to the file size is already
    // past the last byte and gets 416.
    from = std::stoull(range.substr(6));
    if (from >= body.size()) return status("416 Range Not Satisfiable");
    // For a 1000-byte file and a start of 100, WrongStart announces "bytes 50-999/1000" and sends
    // those 950 bytes: header and body agree, but not with the request.
    const std::size_t shown = mode == RangeMode::WrongStart ? from / 2 : from;
    extra += "Content-Range: bytes " + std::to_string(shown) + "-" + std::to_string(body.size() - 1) + "/" +
             std::to_string(body.size()) + "\r\n";
    statusLine = "206 Partial Content";
    body.erase(0, shown);
  }
  const std::int64_t declared = static_cast<std::int64_t>(body.size()) + (fault == Fault::Oversize ? kOversizeExtra : 0);
  const std::string head = "HTTP/1.1 " + statusLine + "\r\nContent-Type: application/octet-stream\r\n" + extra +
                           "Content-Length: " + std::to_string(declared) + "\r\n\r\n";
  auto record = [&](std::int64_t bytes) {
    std::lock_guard guard(lock_);
    sent_[path] += bytes;
  };
  const std::size_t half = body.size() / 2;
  switch (fault) {
    case Fault::None:
      if (!c.Write(head) || !c.Write(body)) return false;
      record(static_cast<std::int64_t>(body.size()));
      return true;
    case Fault::StallMidBody:
      if (c.Write(head) && c.Write(body.data(), half)) {
        record(static_cast<std::int64_t>(half));
        // At most 600 waits of 100 ms, about a minute, ending sooner when the client hangs up or
        // the server stops.
        for (int i = 0; i < 600 && Running() && !c.ClientGone(100); ++i) {
        }
      }
      return false;
    case Fault::Reset:
    case Fault::Truncate:
      if (c.Write(head) && c.Write(body.data(), half)) record(static_cast<std::int64_t>(half));
      return false;
    case Fault::Oversize: {
      if (!c.Write(head)) return false;
      std::string piece(64 << 10, 'o');
      if (!c.Write(body)) return false;
      record(static_cast<std::int64_t>(body.size()));
      // Each piece is recorded only once fully written, so the count seen by BodyBytesSent leaves
      // out the one that failed.
      for (std::int64_t more = 0; more < kOversizeExtra && Running(); more += static_cast<std::int64_t>(piece.size())) {
        if (!c.Write(piece)) break;
        record(static_cast<std::int64_t>(piece.size()));
      }
      return false;
    }
    case Fault::SlowHeader: {
      const std::string statusLine = "HTTP/1.1 200 OK\r\n";
      if (!c.Write(statusLine)) return false;
      for (std::size_t at = statusLine.size(); at < head.size() && Running(); ++at) {
        // Twenty waits of 100 ms make the two seconds per byte, and let a stop or hang-up be
        // noticed within a tenth of a second.
        for (int i = 0; i < 20 && Running(); ++i)
          if (c.ClientGone(100)) return false;
        if (!c.Write(head.data() + at, 1)) return false;
      }
      return false;
    }
    // Both were answered before the file was read; the cases only complete the switch.
    case Fault::NotFound:
    case Fault::ServerError:
      break;
  }
  return false;
}

}  // namespace tarn_test
