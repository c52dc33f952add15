// A raw TCP peer on 127.0.0.1 for the network tests: it listens on a free
// port and lets a test accept, read and write bytes at exactly the moments it
// wants (a head and then silence, a frame cut into three reads), which no
// ready-made server does. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/LoopbackPort.h"

namespace tarn_test {

class LoopbackPeer {
 public:
  LoopbackPeer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 16) != 0)
      throw std::runtime_error("LoopbackPeer: cannot listen");
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~LoopbackPeer() {
    CloseConnection();
    if (listen_ >= 0) ::close(listen_);
  }
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  int port() const { return port_; }

  // Waits for the next connection; false when none came in time.
  bool Accept(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) return false;
    CloseConnection();
    conn_ = ::accept(listen_, nullptr, nullptr);
    int one = 1;
    setsockopt(conn_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return conn_ >= 0;
  }

  void Send(const std::vector<uint8_t>& bytes) { Send(bytes.data(), bytes.size()); }
  void Send(const std::string& bytes) { Send(bytes.data(), bytes.size()); }
  void Send(const void* data, size_t size) {
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
      ssize_t n = ::send(conn_, p, size, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("LoopbackPeer: send failed");
      p += n;
      size -= static_cast<size_t>(n);
    }
  }

  // Exactly n bytes, or nullopt when the connection ended or time ran out.
  std::optional<std::vector<uint8_t>> Read(size_t n, std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    std::vector<uint8_t> out(n);
    size_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (got < n) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{conn_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
      ssize_t r = ::recv(conn_, out.data() + got, n - got, 0);
      if (r <= 0) return std::nullopt;
      got += static_cast<size_t>(r);
    }
    return out;
  }

  // Reads until the blank line that ends an HTTP request head.
  std::optional<std::string> ReadHttpHead(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      auto byte = Read(1, wait);
      if (!byte) return std::nullopt;
      head.push_back(static_cast<char>((*byte)[0]));
    }
    return head;
  }

  // True when the peer closed its side (a read sees the end) within wait.
  bool SeesClose(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    char buf[4096];
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{conn_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
      ssize_t r = ::recv(conn_, buf, sizeof buf, 0);
      if (r <= 0) return true;
    }
  }

  void CloseConnection() {
    if (conn_ >= 0) ::close(conn_);
    conn_ = -1;
  }

 private:
  int listen_ = -1;
  int conn_ = -1;
  int port_ = 0;
};

// A port on which nothing listens (bound, then released).
inline int RefusedPort() { return UnusedLoopbackPort(); }

}  // namespace tarn_test
