// The event loop of the development server's HTTP side. Every socket is
// non-blocking and registered with one epoll instance; a connection is a
// small state machine (reading a request, writing an answer) with a
// deadline, and the deadlines are swept a few times a second. A thread per
// connection, the obvious way, lets fourteen phones that trickle a header
// line every two seconds take every thread and stall everyone else.
#include "release/HttpFront.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace TarnRelease {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxHead = 16 * 1024;
constexpr std::size_t kReadChunk = 16 * 1024;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") + 1 - b);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a request target, percent-decoded; false for a bad escape.
bool DecodePath(const std::string& target, std::string& path) {
  const std::string raw = target.substr(0, target.find('?'));
  path.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      path += raw[i];
      continue;
    }
    if (i + 2 >= raw.size()) return false;
    const int hi = HexDigit(raw[i + 1]), lo = HexDigit(raw[i + 2]);
    if (hi < 0 || lo < 0) return false;
    path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

OpenFile::~OpenFile() {
  if (fd >= 0) ::close(fd);
}

std::string HttpRequest::Header(const std::string& lowerName) const {
  for (const auto& [name, value] : headers)
    if (name == lowerName) return value;
  return "";
}

bool HttpRequest::HasHeader(const std::string& lowerName) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return h.first == lowerName; });
}

void HttpResponse::SetText(std::string text, std::string contentType) {
  headers.emplace_back("Content-Type", std::move(contentType));
  body.clear();
  body.push_back(HttpPiece{std::move(text), nullptr, 0, 0});
}

const char* HttpReason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

// One event loop: its own epoll set and the connections it accepted from
// the shared listening socket.
struct Loop {
  struct Connection {
    int fd = -1;
    std::string address;
    int port = 0;
    std::string in;                // received, not yet consumed
    bool reading = true;           // else writing an answer
    bool closeAfter = false;
    bool sentContinue = false;
    bool requestStarted = false;   // a byte of the next request arrived
    bool peerDone = false;         // the peer closed its side: answer, then close
    std::size_t served = 0;
    Clock::time_point deadline;
    std::vector<HttpPiece> out;    // the answer, front first
    std::size_t outDone = 0;       // bytes of out.front() sent
  };

  HttpFrontOptions o;
  int listenFd = -1, epollFd = -1, wakeFd = -1;
  std::size_t maxConnections = 0;
  std::atomic<bool> stopping{false};
  std::unordered_map<int, Connection> connections;

  ~Loop() {
    for (auto& [fd, c] : connections) ::close(fd);
    for (int fd : {epollFd, wakeFd})
      if (fd >= 0) ::close(fd);
  }

  // Every loop waits on the listening socket; EPOLLEXCLUSIVE wakes one of
  // them per connection rather than all.
  void Open(int listen, std::size_t share) {
    listenFd = listen;
    maxConnections = share;
    epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epollFd < 0 || wakeFd < 0) throw std::runtime_error("cannot make the event loop");
    Watch(listenFd, EPOLLIN | EPOLLEXCLUSIVE, EPOLL_CTL_ADD);
    Watch(wakeFd, EPOLLIN, EPOLL_CTL_ADD);
  }

  void Stop() {
    stopping = true;
    const std::uint64_t one = 1;
    (void)!::write(wakeFd, &one, sizeof one);
  }

  void Watch(int fd, std::uint32_t events, int op) {
    epoll_event e{};
    e.events = events;
    e.data.fd = fd;
    ::epoll_ctl(epollFd, op, fd, &e);
  }

  void Run() {
    epoll_event events[256];
    while (!stopping) {
      const int n = ::epoll_wait(epollFd, events, 256, 250);
      for (int i = 0; i < n && !stopping; ++i) {
        const int fd = events[i].data.fd;
        if (fd == listenFd) Accept();
        else if (fd == wakeFd) continue;
        else if (auto it = connections.find(fd); it != connections.end()) Serve(it->second, events[i].events);
      }
      Sweep();
    }
  }

  void Accept() {
    for (;;) {
      sockaddr_storage peer{};
      socklen_t length = sizeof peer;
      const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;  // EAGAIN, or out of descriptors: the rest wait in the backlog
      if (connections.size() >= maxConnections) {
        static const char busy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)!::send(fd, busy, sizeof busy - 1, MSG_NOSIGNAL);
        ::close(fd);
        continue;
      }
      int yes = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      Connection& c = connections[fd];
      c.fd = fd;
      char host[INET6_ADDRSTRLEN] = "";
      if (peer.ss_family == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&peer);
        ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
        c.port = ntohs(a->sin6_port);
      } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&peer);
        ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
        c.port = ntohs(a->sin_port);
      }
      c.address = host;
      c.deadline = Clock::now() + std::chrono::seconds(o.keepAliveSeconds);
      Watch(fd, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_ADD);
    }
  }

  void Close(Connection& c) {
    ::close(c.fd);  // also leaves the epoll set
    connections.erase(c.fd);
  }

  void Sweep() {
    const auto now = Clock::now();
    std::vector<int> expired;
    for (auto& [fd, c] : connections)
      if (c.deadline <= now) expired.push_back(fd);
    for (int fd : expired) Close(connections.at(fd));
  }

  void Serve(Connection& c, std::uint32_t events) {
    if (events & EPOLLERR) return Close(c);
    if (c.reading) {
      const bool open = Receive(c);
      // A peer that sent its request and closed its side still gets the
      // answer; one that closed mid-request is gone.
      if (!open) c.peerDone = true;
      if (!ProcessRequests(c)) return Close(c);
      if (c.reading && c.peerDone) return Close(c);
    }
    if (!c.reading && !Send(c)) return Close(c);
  }

  // Reads what the socket has; false when the peer has closed its side.
  bool Receive(Connection& c) {
    char buffer[kReadChunk];
    for (;;) {
      const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        if (!c.requestStarted) {
          c.requestStarted = true;
          c.deadline = Clock::now() + std::chrono::seconds(o.requestSeconds);
        }
        c.in.append(buffer, static_cast<std::size_t>(n));
        if (c.in.size() > kMaxHead + o.maxBodyBytes + kReadChunk) return true;  // judged below
        continue;
      }
      if (n == 0) return false;
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
  }

  // Answers the whole requests received; false to close now.
  bool ProcessRequests(Connection& c) {
    while (c.reading) {
      const std::size_t headEnd = c.in.find("\r\n\r\n");
      if (headEnd == std::string::npos) {
        if (c.in.size() > kMaxHead) return Refuse(c, 431);
        return true;
      }
      if (headEnd + 4 > kMaxHead) return Refuse(c, 431);
      HttpRequest req;
      req.remoteAddress = c.address;
      req.remotePort = c.port;
      if (!ParseHead(c.in.substr(0, headEnd), req)) return Refuse(c, 400);
      if (req.version != "HTTP/1.1" && req.version != "HTTP/1.0") return Refuse(c, 505);
      if (req.HasHeader("transfer-encoding")) return Refuse(c, 501);
      std::size_t length = 0;
      if (req.HasHeader("content-length")) {
        const std::string text = req.Header("content-length");
        if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
          return Refuse(c, 400);
        length = std::stoull(text);
        if (length > o.maxBodyBytes) return Refuse(c, 413);
      }
      if (c.in.size() < headEnd + 4 + length) {
        if (!c.sentContinue && Lower(req.Header("expect")) == "100-continue") {
          static const char go[] = "HTTP/1.1 100 Continue\r\n\r\n";
          (void)!::send(c.fd, go, sizeof go - 1, MSG_NOSIGNAL);
          c.sentContinue = true;
        }
        return true;
      }
      req.body = c.in.substr(headEnd + 4, length);
      c.in.erase(0, headEnd + 4 + length);
      c.sentContinue = false;
      const std::string connection = Lower(req.Header("connection"));
      const bool keepAlive = req.version == "HTTP/1.1" ? connection.find("close") == std::string::npos
                                                       : connection.find("keep-alive") != std::string::npos;
      ++c.served;
      Answer(c, req, keepAlive && !c.peerDone && c.served < o.maxRequestsPerConnection);
    }
    return true;
  }

  static bool ParseHead(const std::string& head, HttpRequest& req) {
    std::size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const std::size_t a = line.find(' '), b = line.rfind(' ');
    if (a == std::string::npos || b == a) return false;
    req.method = line.substr(0, a);
    req.target = line.substr(a + 1, b - a - 1);
    req.version = line.substr(b + 1);
    if (req.method.empty() || req.target.empty() || req.target.find(' ') != std::string::npos) return false;
    if (!DecodePath(req.target, req.path)) return false;
    while (lineEnd != std::string::npos) {
      const std::size_t start = lineEnd + 2;
      lineEnd = head.find("\r\n", start);
      const std::string field = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
      const std::size_t colon = field.find(':');
      if (colon == std::string::npos || colon == 0) return false;
      req.headers.emplace_back(Lower(field.substr(0, colon)), Trim(field.substr(colon + 1)));
    }
    return true;
  }

  // An answer to a request that cannot be read; the connection then closes.
  bool Refuse(Connection& c, int status) {
    HttpRequest req;
    req.remoteAddress = c.address;
    req.remotePort = c.port;
    req.method = "-";
    req.target = "-";
    HttpResponse res;
    res.status = status;
    res.SetText(std::string(HttpReason(status)) + "\n", "text/plain");
    c.in.clear();
    Queue(c, req, res, false, true);
    return true;
  }

  void Answer(Connection& c, const HttpRequest& req, bool keepAlive) {
    HttpResponse res;
    const bool head = req.method == "HEAD";
    if (req.method != "GET" && !head && req.method != "POST") {
      res.status = 405;
      res.headers.emplace_back("Allow", "GET, HEAD, POST");
      res.SetText("method not allowed\n", "text/plain");
    } else {
      try {
        o.handler(req, res);
      } catch (const std::exception&) {
        res = HttpResponse{};
        res.status = 500;
        res.SetText("the server failed\n", "text/plain");
      }
    }
    Queue(c, req, res, keepAlive, !head);
  }

  void Queue(Connection& c, const HttpRequest& req, HttpResponse& res, bool keepAlive, bool withBody) {
    std::size_t length = 0;
    for (const HttpPiece& p : res.body) length += p.Size();
    std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + HttpReason(res.status) + "\r\n";
    for (const auto& [name, value] : res.headers) head += name + ": " + value + "\r\n";
    head += "Content-Length: " + std::to_string(length) + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\nKeep-Alive: timeout=" + std::to_string(o.keepAliveSeconds) + "\r\n"
                      : "Connection: close\r\n";
    head += "\r\n";
    c.out.clear();
    c.outDone = 0;
    c.out.push_back(HttpPiece{std::move(head), nullptr, 0, 0});
    if (withBody)
      for (HttpPiece& p : res.body)
        if (p.Size() > 0) c.out.push_back(std::move(p));
    c.reading = false;
    c.closeAfter = !keepAlive;
    c.deadline = Clock::now() + std::chrono::seconds(o.sendSeconds);
    if (o.log) o.log(req, res, withBody ? length : 0);
  }

  // Sends what the socket takes; false to close now.
  bool Send(Connection& c) {
    while (!c.out.empty()) {
      HttpPiece& p = c.out.front();
      ssize_t n;
      if (p.file) {
        off_t offset = p.offset + static_cast<off_t>(c.outDone);
        n = ::sendfile(c.fd, p.file->fd, &offset, p.length - c.outDone);
        if (n == 0) return false;  // the file shrank under us: the promised length cannot be kept
      } else {
        n = ::send(c.fd, p.bytes.data() + c.outDone, p.bytes.size() - c.outDone, MSG_NOSIGNAL);
      }
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        Watch(c.fd, EPOLLOUT, EPOLL_CTL_MOD);
        return true;
      }
      c.deadline = Clock::now() + std::chrono::seconds(o.sendSeconds);
      c.outDone += static_cast<std::size_t>(n);
      if (c.outDone == p.Size()) {
        c.out.erase(c.out.begin());
        c.outDone = 0;
      }
    }
    if (c.closeAfter) {
      ::shutdown(c.fd, SHUT_WR);
      return false;
    }
    c.reading = true;
    c.requestStarted = !c.in.empty();
    c.deadline = Clock::now() + std::chrono::seconds(c.requestStarted ? o.requestSeconds : o.keepAliveSeconds);
    Watch(c.fd, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_MOD);
    // A pipelined request already here is answered now: no event will come for it.
    if (!c.in.empty()) {
      if (!ProcessRequests(c)) return false;
      if (!c.reading) return Send(c);
    }
    return true;
  }
};

struct HttpFront::Impl {
  HttpFrontOptions o;
  int listenFd = -1;
  int port = 0;
  std::vector<std::unique_ptr<Loop>> loops;

  ~Impl() {
    loops.clear();
    if (listenFd >= 0) ::close(listenFd);
  }

  void Bind() {
    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    const std::string service = std::to_string(o.port);
    if (::getaddrinfo(o.host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
      throw std::runtime_error(o.host + " is not an address of this machine");
    std::string why = "cannot listen";
    for (addrinfo* a = found; a && listenFd < 0; a = a->ai_next) {
      int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
      if (fd < 0) continue;
      int yes = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 1024) == 0) {
        listenFd = fd;
      } else {
        why = std::strerror(errno);
        ::close(fd);
      }
    }
    ::freeaddrinfo(found);
    if (listenFd < 0) throw std::runtime_error(why);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&bound), &length);
    port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    SetNonBlocking(listenFd);
    const unsigned count = std::max(1u, o.loops);
    for (unsigned i = 0; i < count; ++i) {
      loops.push_back(std::make_unique<Loop>());
      loops.back()->o = o;
      loops.back()->Open(listenFd, std::max<std::size_t>(1, o.maxConnections / count));
    }
  }
};

HttpFront::HttpFront(HttpFrontOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->o = std::move(options);
  impl_->Bind();
}

HttpFront::~HttpFront() = default;

int HttpFront::port() const { return impl_->port; }

namespace {

// A phone that goes away mid-answer makes sendfile raise SIGPIPE, whose
// default ends the whole process (send has MSG_NOSIGNAL, sendfile has no
// such flag). Blocked in the loop threads, the write fails with EPIPE and
// closes that one connection; the signal stays pending on a thread that
// never unblocks it, and the process's own disposition is left alone.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &before_);
  }
  ~SigpipeBlocked() {
    // The caller's thread gets its mask back without a SIGPIPE this
    // blocking left pending.
    sigset_t pipe, pending;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) && !sigismember(&before_, SIGPIPE)) {
      const timespec now{0, 0};
      while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }

 private:
  sigset_t before_;
};

}  // namespace

void HttpFront::Run() {
  SigpipeBlocked blocked;  // for the threads started here too: they inherit the mask
  std::vector<std::thread> others;
  for (std::size_t i = 1; i < impl_->loops.size(); ++i) others.emplace_back([this, i] { impl_->loops[i]->Run(); });
  impl_->loops.front()->Run();
  for (auto& t : others) t.join();
}

void HttpFront::Stop() {
  for (auto& loop : impl_->loops) loop->Stop();
}

}  // namespace TarnRelease
