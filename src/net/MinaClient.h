// MinaClient: the game server's persistent TCP connection. Requests are JSON
// objects tagged with an event number and a call number; the server answers
// and pushes JSON messages. Everything it receives, and every change of the
// connection's state, goes onto the event bus as an out-event
// ("onConnectStatus", "onEventBackFromServer"), which the main thread
// delivers once per frame. Requests made while the connection is down, or
// before the player has entered the game, are kept per event number until
// the game code re-sends or clears them.
//
// Frames, both ways: 4 bytes of payload length (little-endian; negative on
// receipt is an error), a zero byte, a flag byte (on receipt: non-zero means
// gzip), then the payload, JSON text in UTF-8.
//
// Threads. Connect, read and write completions, message decoding and the
// firing of events run on the client's own socket thread. Requests may come
// from any thread: they are numbered and queued under one lock, and the
// socket thread writes the queue out frame after frame, so frames never
// interleave on the socket and go out in call-number order. A read is
// finished and the next begun under the stream lock; the frames are cut and
// decoded outside it, so no thread ever holds it and the event bus's lock at
// once. The flags are atomics, read without a lock.
//
// Limits. A frame longer than maxMessageBytes, or a gzip payload that
// inflates beyond it, ends the connection like a malformed message: a peer
// cannot make the client allocate what it likes.
//
// At most one client exists at a time (the constructor refuses a second);
// destroy() releases the slot. Script code reaches the methods by name
// through Reflected<MinaClient>, with arguments as the Lua binding makes them
// (numbers as doubles, texts, tables as VariantTable snapshots).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

#include "core/MethodTarget.h"
#include "core/Variant.h"

namespace TarnCore {

class MinaClient : public Reflected<MinaClient> {
 public:
  static constexpr int MAX_READ = 1048576;
  static constexpr size_t kDefaultMaxMessageBytes = 64u << 20;

  // The third argument of "onEventBackFromServer" when the connection was
  // lost: deliberately not a JSON value, so listeners can tell it apart.
  struct ConnectionLost {};

  // Throws std::logic_error("Only one instance of MinaClient!") while another
  // client exists.
  MinaClient();
  ~MinaClient() override;
  MinaClient(const MinaClient&) = delete;
  MinaClient& operator=(const MinaClient&) = delete;

  static MinaClient* app() { return s_app.load(); }

  void ConnectServer(std::string host, int32_t port);
  // arguments: key, value, key, value, ... (empty: no "p" member).
  void SendClientCall(int32_t requestEvent, const VariantList& arguments);
  void SaveRequestToCache(int32_t requestEvent, const VariantList& arguments);
  void SendRequestToCache();
  void ClearRequestCache();
  // A Lua table as a JSON object: every entry, keys as text.
  rapidjson::Document AnalyzeTableToJson(const VariantTable& table);
  void OnEnterGameStatus(bool isEnter) { m_isEnterGame = isEnter; }
  bool IsConnecting() const { return m_bConnecting.load(); }
  void OnDisconnected(const std::string& msg);
  void Close();

  virtual void destroy();
  virtual void reset();

  // Largest frame payload, and largest inflated gzip payload, accepted from
  // the server. Any thread.
  void SetMaxMessageBytes(size_t bytes) { maxMessageBytes = bytes; }
  size_t MaxMessageBytes() const { return maxMessageBytes.load(); }

  // The frame of a payload: header and bytes, as they go on the wire.
  static std::vector<uint8_t> Frame(const std::string& payload);

  // One message of the server, as "onEventBackFromServer" carries it: the
  // event number, the result code and the "p" member (null without one).
  struct Message {
    int32_t event = 0;
    int32_t result = 0;
    Variant p;
  };
  // Cuts every whole frame off the front of the size received bytes and
  // hands each decoded message to each, in order; the bytes consumed (a
  // frame not yet whole stays). Throws std::runtime_error for a frame or
  // message that is malformed or larger than limit (also once inflated),
  // which ends the connection. Any thread; keeps no state.
  static size_t ReadFrames(const uint8_t* data, size_t size, size_t limit, const std::function<void(Message)>& each);
  // One frame's payload decoded: gunzipped when compressed (to at most limit
  // bytes), a JSON object with integer "e" and "r". Throws as ReadFrames.
  static Message DecodeMessage(const uint8_t* payload, size_t length, bool compressed, size_t limit);

  static void RegisterMethods(MethodTable<MinaClient>& table);
  std::string ToString() const override { return "MinaClient"; }

 private:
  struct Connection;
  using ConnectionPtr = std::shared_ptr<Connection>;

  void EnsureSocketThread();
  void StopSocketThread();
  void ReportConnectStatus(bool connected);
  void OnConnected(const ConnectionPtr& conn);
  void BeginRead(const ConnectionPtr& conn);
  void OnRead(const ConnectionPtr& conn, size_t bytesRead);
  void ParseFrames();
  void WriteFrame(std::vector<uint8_t> frame);
  void WriteNext(const ConnectionPtr& conn);
  bool BuildValue(rapidjson::Value& out, const Variant& value, rapidjson::Document::AllocatorType& alloc);
  ConnectionPtr CurrentClient();

  static std::atomic<MinaClient*> s_app;

  struct IoContext;
  std::unique_ptr<IoContext> io_;
  std::thread socketThread_;

  // Guards client and the read path: a read is finished and the next one
  // begun under it, as a Close from another thread drops the client.
  std::mutex outStream;
  ConnectionPtr client;
  std::vector<uint8_t> memStream;  // received, not yet consumed (socket thread)
  std::vector<uint8_t> byteBuffer;
  // Numbers requests and queues their frames in one step, so call numbers
  // go out in order.
  std::mutex sendLock_;
  int32_t callID = 0;
  std::atomic<bool> m_bPrepareConnect{false};
  std::atomic<bool> m_bConnecting{false};
  std::atomic<bool> m_isEnterGame{false};
  std::mutex cacheLock_;
  // Event number and arguments, in the order each number was first stored.
  std::vector<std::pair<int32_t, VariantList>> m_requestCacheDic;
  std::atomic<size_t> maxMessageBytes{kDefaultMaxMessageBytes};
  bool destroyed_ = false;
};

}  // namespace TarnCore
