// FaultServer: a file server on 127.0.0.1 (an ephemeral port) that
// misbehaves on request, the way a broken network, a failing CDN or a
// hostile peer does, so tests can show what a client does with each fault
// and that it recovers once the fault is gone.
//
// It serves the files below root at their paths (GET only; HTTP/1.1 with
// keep-alive, Content-Length always given), over plain TCP or, with Tls,
// over TLS. A fault set for a path applies to every request of that path:
//
//   StallMidBody    half the body, then nothing, the connection held open
//   Reset           half the body, then a TCP reset
//   Truncate        half the body of the Content-Length, then a clean close
//   Oversize        a Content-Length 256 MiB past the file and bytes without
//                   end (BodyBytesSent says how many went out before the
//                   client hung up)
//   NotFound        404
//   ServerError     500
//   SlowHeader      the status line, then one byte of the head every two
//                   seconds
//
// A request with "Range: bytes=N-" gets 206 and the bytes from N (a fault
// then applies to that part), unless an If-Range names another validator
// than the file's ETag (a strong tag over its bytes), which gets the whole
// file with 200. SetRangeMode makes the server ignore Range (200, the whole
// file) or answer with a Content-Range that starts elsewhere.
//
// and SetBadCertificate makes every new TLS connection present a
// certificate no test trust store accepts (signed by another authority),
// and ends the connections open until then, as a server restarted with
// another certificate would. Sessions are never resumed, so each
// connection shows its certificate.
//
// Threads: one accepts, one serves each connection; every method may be
// called from any thread. The destructor closes every connection and
// joins every thread; a held stall ends then too.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarn_test {

enum class RangeMode { Honour, Ignore, WrongStart };

enum class Fault { None, StallMidBody, Reset, Truncate, Oversize, NotFound, ServerError, SlowHeader };

class FaultServer {
 public:
  struct Tls {
    std::string certFile, keyFile;        // what a trusted server presents
    std::string badCertFile, badKeyFile;  // presented under SetBadCertificate
  };

  explicit FaultServer(std::string root, std::optional<Tls> tls = std::nullopt);
  ~FaultServer();
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  // False (and why in Problem) when it could not listen or load its keys.
  bool Available() const { return listener_ >= 0; }
  const std::string& Problem() const { return problem_; }
  int port() const { return port_; }
  std::string Origin() const;  // "http://127.0.0.1:<port>" or "https://..."

  void SetFault(const std::string& path, Fault fault);
  void ClearFaults();
  void SetBadCertificate(bool bad);
  void SetRangeMode(RangeMode mode);

  // The Range header of each request so far ("" without one), in order.
  std::vector<std::string> Ranges();

  // Paths requested so far, in order.
  std::vector<std::string> Requests();
  // Body bytes written for the last request of path.
  std::int64_t BodyBytesSent(const std::string& path);

 private:
  struct Connection;
  void Accept();
  void Serve(std::shared_ptr<Connection> connection);
  // False when the connection must end.
  bool Answer(Connection& c, const std::string& path, const std::string& head, Fault fault);
  bool Running() const { return !stopping_.load(); }

  std::string root_;
  std::string problem_;
  int listener_ = -1;
  int port_ = 0;
  void* goodTls_ = nullptr;  // SSL_CTX*
  void* badTls_ = nullptr;
  std::atomic<bool> badCertificate_{false};
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex lock_;
  std::map<std::string, Fault> faults_;
  std::map<std::string, std::int64_t> sent_;
  std::vector<std::string> requests_;
  std::vector<std::string> ranges_;
  RangeMode rangeMode_ = RangeMode::Honour;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::vector<std::thread> servers_;
};

}  // namespace tarn_test
