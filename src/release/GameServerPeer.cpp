// The game-server peer on standalone Asio: one acceptor, and per connection
// a chain of reads (header, then payload) and writes, all on one thread, so
// no connection state needs a lock.
#include "release/GameServerPeer.h"

#include <deque>
#include <stdexcept>
#include <thread>
#include <vector>

#include <asio/buffer.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/Json.h"
#include "net/MinaClient.h"

namespace TarnRelease {

using asio::ip::tcp;

// One io_context drives everything here: Accept keeps an accept pending and starts a Session per
// client, and a Session alternates ReadHeader and ReadPayload while WriteNext drains its queued
// answers. This struct is what the owner's thread and the io thread share; the constructor fills
// log and port before the io thread starts, and neither changes afterwards. io is declared before
// acceptor because the acceptor is built on it and has to be destroyed first.
struct GameServerPeer::State {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  std::function<void(const std::string&)> log;
  int port = 0;
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, GameServerPeer::State& state) : socket_(std::move(socket)), state_(state) {
    std::error_code ec;
    auto remote = socket_.remote_endpoint(ec);
    who_ = ec ? "?" : remote.address().to_string() + ":" + std::to_string(remote.port());
  }

  // Kept apart from the constructor because shared_from_this works only once a shared_ptr owns the
  // session.
  void Start() {
    state_.log("game server: " + who_ + " connected");
    ReadHeader();
  }

 private:
  void ReadHeader() {
    // The handler's shared_ptr keeps the session alive while an operation is pending; when the
    // last handler goes, so does the session.
    asio::async_read(socket_, asio::buffer(header_), [self = shared_from_this()](std::error_code ec, std::size_t) {
      if (ec) return self->End(ec == asio::error::eof ? "closed the connection" : ec.message());
      const auto* h = reinterpret_cast<const unsigned char*>(self->header_);
      // The bytes 2C 01 00 00 give 300. A top byte of 80 or more gives a negative length, refused
      // before the cast to size_t would turn it into a huge one; exactly kMaxFrameBytes still
      // passes.
      const auto length = static_cast<std::int32_t>(static_cast<std::uint32_t>(h[0]) | (std::uint32_t(h[1]) << 8) |
                                                    (std::uint32_t(h[2]) << 16) | (std::uint32_t(h[3]) << 24));
      if (length < 0 || static_cast<std::size_t>(length) > GameServerPeer::kMaxFrameBytes)
        return self->End("sent a frame of " + std::to_string(length) + " bytes, beyond the limit");
      if (self->header_[5] != 0) return self->End("sent a compressed frame, which clients do not send");
      self->payload_.resize(static_cast<std::size_t>(length));
      self->ReadPayload();
    });
  }

  void ReadPayload() {
    asio::async_read(socket_, asio::buffer(payload_), [self = shared_from_this()](std::error_code ec, std::size_t) {
      if (ec) return self->End(ec.message());
      std::string answer;
      if (!self->Answer(answer)) return;
      // The frame owns its bytes, so header_ and payload_ can be reused by the next read while
      // this answer is still being sent.
      self->Write(TarnCore::MinaClient::Frame(answer));
      self->ReadHeader();
    });
  }

  // False means End has already run, so the caller must neither write nor read again.
  bool Answer(std::string& answer) {
    rapidjson::Document request;
    std::string error;
    // Trailing NUL bytes do not count as JSON: {"e":1} followed by one NUL is parsed as 7
    // characters.
    std::string_view text(payload_.data(), payload_.size());
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    if (!TarnCore::ParseJsonText(text, request, error)) {
      End("sent a payload that is not JSON (" + error + ")");
      return false;
    }
    if (!request.IsObject() || !request.HasMember("e") || !request["e"].IsInt()) {
      End("sent a request without an event number \"e\"");
      return false;
    }
    const int event = request["e"].GetInt();
    // The call number goes to the log line only; -1 stands for one that is absent or not an int.
    const auto call = request.HasMember("c") && request["c"].IsInt() ? request["c"].GetInt() : -1;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("e");
    w.Int(event);
    w.Key("r");
    w.Int(0);
    if (request.HasMember("p")) {
      w.Key("p");
      request["p"].Accept(w);
    }
    w.EndObject();
    answer.assign(buffer.GetString(), buffer.GetSize());
    state_.log("game server: " + who_ + " e=" + std::to_string(event) + " c=" + std::to_string(call) + " answered");
    return true;
  }

  // Writes go out one after another; the next read runs meanwhile.
  void Write(std::vector<std::uint8_t> frame) {
    queue_.push_back(std::move(frame));
    // A size of 1 means nothing was being sent. If A is in flight, pushing B makes it 2 and B
    // waits until A's handler pops A and starts B; overlapping async_write calls could mix their
    // bytes.
    if (queue_.size() == 1) WriteNext();
  }

  void WriteNext() {
    // The buffer points into the front frame, so that frame is popped only in the handler. A
    // push_back on a deque leaves references to its elements valid.
    asio::async_write(socket_, asio::buffer(queue_.front()), [self = shared_from_this()](std::error_code ec, std::size_t) {
      if (ec) return self->End(ec.message());
      self->queue_.pop_front();
      if (!self->queue_.empty()) self->WriteNext();
    });
  }

  void End(const std::string& why) {
    // Closing the socket makes the other pending operation fail, and its handler calls End again;
    // only the first reason is logged.
    if (ended_) return;
    ended_ = true;
    state_.log("game server: " + who_ + " " + why + "; connection closed");
    std::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  tcp::socket socket_;
  GameServerPeer::State& state_;
  std::string who_;
  char header_[6];
  std::vector<char> payload_;
  std::deque<std::vector<std::uint8_t>> queue_;
  bool ended_ = false;
};

void Accept(GameServerPeer::State& state) {
  state.acceptor.async_accept([&state](std::error_code ec, tcp::socket socket) {
    if (ec) return;  // the acceptor was closed
    std::make_shared<Session>(std::move(socket), state)->Start();
    Accept(state);
  });
}

}  // namespace

GameServerPeer::GameServerPeer(const std::string& host, int port, std::function<void(const std::string&)> log)
    : state_(std::make_shared<State>()) {
  state_->log = std::move(log);
  std::error_code ec;
  // Only a numeric address parses; a name such as "localhost" throws.
  auto address = asio::ip::make_address(host, ec);
  if (ec) throw std::runtime_error("the game server cannot listen on " + host + ": not an IP address");
  tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  state_->acceptor.open(endpoint.protocol(), ec);
  if (!ec) state_->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) state_->acceptor.bind(endpoint, ec);
  if (!ec) state_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    throw std::runtime_error("the game server cannot listen on " + host + ":" + std::to_string(port) + ": " +
                             ec.message());
  // Asked of the socket because port 0 lets the system choose.
  state_->port = state_->acceptor.local_endpoint().port();
  // Must come before the thread starts: run returns at once when no work is pending.
  Accept(*state_);
  state_->thread = std::thread([state = state_] { state->io.run(); });
}

GameServerPeer::~GameServerPeer() { Stop(); }

int GameServerPeer::port() const { return state_->port; }

void GameServerPeer::Stop() {
  // Makes a second call, such as the destructor's after an explicit Stop, do nothing.
  if (!state_->thread.joinable()) return;
  state_->io.stop();
  state_->thread.join();
  std::error_code ignored;
  // Closed after the join, when no other thread can be using the acceptor.
  state_->acceptor.close(ignored);
}

}  // namespace TarnRelease
