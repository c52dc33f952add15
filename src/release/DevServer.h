// DevServer: `tarn serve`, the server a developer points a client at while
// working: the configuration service, the hot-update file server and a
// game-server peer in one process, on loopback unless another address is
// asked for.
//
//   POST /game/config   the configuration answer: the JSON file given, or
//                       the release folder's config-answer.json (which
//                       `tarn pack` writes), read again on every request so an
//                       edit ("hot_version", "force_update_url", "updateinfo")
//                       applies at once. Its "data" gains "game_server",
//                       "<host>:<game port>" (the host the request came to),
//                       unless it names one: a game finds the peer below
//                       however the ports were chosen. A file that is
//                       missing or is not a JSON object gets 500 and a log
//                       line naming it.
//   GET, HEAD /<path>   a file of the release folder, with its exact size,
//                       single and multiple byte ranges (206; an unsatisfiable
//                       range 416; see below) and keep-alive. Nothing outside the folder
//                       is ever served: a path with a "..", "." or empty
//                       segment (also when percent-encoded), a backslash or a
//                       control character, a name beginning with "." (also
//                       where a link leads), a link that leads out of the
//                       folder, or a folder gets 404.
//   game server         on gamePort: see release/GameServerPeer.h.
//
// Every request is logged as one line: client, method, target, status and
// the bytes of the body. Requests are served by one event loop that holds
// every connection (release/HttpFront.h, with its limits), so idle, slow
// and kept-alive connections cost no thread; log is called from it and
// from the game-server peer one line at a time.
//
// A Range header is read as release/ByteRanges.h says: one that is not a
// valid "bytes=" set is ignored (200), overlapping ranges are merged, and
// more than 16 pieces get the whole file.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace TarnRelease {

struct ServeOptions {
  std::filesystem::path root{};    // the release folder (what `tarn pack --out` wrote)
  std::string host = "127.0.0.1";
  int port = 8080;                // 0: any free port
  int gamePort = -1;              // -1: port + 1 (any free port when port is 0)
  std::filesystem::path config{};  // empty: root / "config-answer.json"
  std::function<void(const std::string&)> log{};
  // How long an idle connection stays open for the client's next request
  // (clients keep theirs open between requests: the HTTP client pools them
  // per process). Stop does not wait for them.
  int keepAliveSeconds = 10;
  // How long a whole request (its head and body) may take to arrive from
  // its first byte: a peer that trickles a header line every few seconds
  // is closed then, not waited for.
  int requestSeconds = 10;
};

class DevServer {
 public:
  // Binds both ports and starts serving; throws std::runtime_error saying
  // why when it cannot (a port in use, a root that is not a folder).
  explicit DevServer(ServeOptions options);
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  int port() const;
  int gamePort() const;
  // Stops serving; safe to call from any thread, and more than once.
  void Stop();
  // Blocks until Stop.
  void Wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The file below root that a request path (decoded, beginning with "/")
// names, or an empty path when it names none that may be served.
std::filesystem::path ServedFile(const std::filesystem::path& canonicalRoot, const std::string& requestPath);

}  // namespace TarnRelease
