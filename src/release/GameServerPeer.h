// GameServerPeer: the game-server end of `tarn serve`, so that a game's
// connection (TarnCore::MinaClient) has something to talk to while the real
// server does not exist yet.
//
// It speaks the client's frame protocol (net/MinaClient.h): 4 bytes of
// payload length (little-endian), a zero byte, a flag byte, then the JSON
// payload. Each request {"e": event, "c": call, "p": {...}} is answered with
// {"e": event, "r": 0, "p": <the request's "p">} ("p" left out when the
// request had none), so a script sees its own call come back.
//
// Limits: a frame longer than 1 MiB, a negative length, a compressed frame
// (clients send plain ones), or a payload that is not such a JSON object
// (nested at most kMaxJsonDepth deep, core/Json.h) ends that connection, with a log line; the peer
// keeps serving the others.
//
// Threads: one thread of its own runs every connection; log is called from
// it. Stop (or the destructor) closes everything and joins the thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace TarnRelease {

class GameServerPeer {
 public:
  static constexpr std::size_t kMaxFrameBytes = 1u << 20;

  // Listens on host:port (0: any free port); throws std::runtime_error when
  // it cannot.
  GameServerPeer(const std::string& host, int port, std::function<void(const std::string&)> log);
  ~GameServerPeer();
  GameServerPeer(const GameServerPeer&) = delete;
  GameServerPeer& operator=(const GameServerPeer&) = delete;

  int port() const;
  void Stop();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace TarnRelease
