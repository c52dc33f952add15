// The game server connection on standalone Asio: one socket thread per client
// runs every completion, so the read path, the write queue and the message
// decoding never race each other; the caller's threads only number and queue
// requests and flip flags.
#include "net/MinaClient.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>

#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <asio/connect.hpp>
#include <asio/dispatch.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <zlib.h>

#include "core/Event.h"
#include "core/Json.h"
#include "core/LogUtil.h"

namespace TarnCore {

std::atomic<MinaClient*> MinaClient::s_app{nullptr};

namespace {

constexpr int kSocketTimeoutMs = 1000;
const std::string kEventBack = "onEventBackFromServer";
const std::string kConnectStatus = "onConnectStatus";
constexpr size_t kHeaderBytes = 6;

// A Lua number as the server's integer: nearest, halves to the even
// neighbour (the default rounding mode), and it must fit 32 bits.
int32_t RoundToInt32(double value) {
  double rounded = std::nearbyint(value);
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
    throw std::out_of_range("MinaClient: the number " + Variant(value).ToString() +
                            " does not fit a 32-bit integer");
  return static_cast<int32_t>(rounded);
}

std::string KeyText(const Variant& key) {
  if (key.kind() == Variant::Kind::Double) {
    double d = key.AsDouble();
    if (std::floor(d) == d && std::fabs(d) < 9.2e18) return std::to_string(static_cast<int64_t>(d));
  }
  return key.ToString();
}

rapidjson::Value Text(const std::string& s, rapidjson::Document::AllocatorType& alloc) {
  return rapidjson::Value(s.data(), static_cast<rapidjson::SizeType>(s.size()), alloc);
}

void AnalyzeTableInto(rapidjson::Value& out, const VariantTable& table, rapidjson::Document::AllocatorType& alloc);

// An element of a table (array element or entry value): numbers, texts,
// 32-bit integers and nested tables; false for anything else (left out).
bool ElementValue(rapidjson::Value& out, const Variant& v, rapidjson::Document::AllocatorType& alloc) {
  switch (v.kind()) {
    case Variant::Kind::Double: out.SetInt(RoundToInt32(v.AsDouble())); return true;
    case Variant::Kind::Int32: out.SetInt(v.AsInt32()); return true;
    case Variant::Kind::Text: out = Text(v.AsText(), alloc); return true;
    case Variant::Kind::Table: AnalyzeTableInto(out, v.AsTable(), alloc); return true;
    default: return false;
  }
}

void AnalyzeTableInto(rapidjson::Value& out, const VariantTable& table, rapidjson::Document::AllocatorType& alloc) {
  out.SetObject();
  auto add = [&](const std::string& key, const Variant& value) {
    rapidjson::Value v;
    if (ElementValue(v, value, alloc)) out.AddMember(Text(key, alloc), std::move(v), alloc);
  };
  for (size_t i = 0; i < table.array.size(); ++i) add(std::to_string(i + 1), table.array[i]);
  for (const auto& [key, value] : table.hash) add(KeyText(key), value);
}

// The server's gzip payloads, read in chunks of five times the compressed
// size; several gzip members in a row are one payload. Throws on bad or
// truncated data and when the output would pass limit.
std::string Gunzip(const uint8_t* data, size_t length, size_t limit) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("gzip: cannot start the decompressor");
  struct End {
    z_stream& zs;
    ~End() { inflateEnd(&zs); }
  } end{zs};
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(length);
  const size_t chunk = std::max<size_t>(64, std::min(length * 5, limit + 1));
  std::string out;
  for (;;) {
    size_t used = out.size();
    out.resize(used + chunk);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    zs.avail_out = static_cast<uInt>(chunk);
    int rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(used + (chunk - zs.avail_out));
    if (out.size() > limit)
      throw std::runtime_error("gzip payload inflates beyond the limit of " + std::to_string(limit) + " bytes");
    if (rc == Z_STREAM_END) {
      if (zs.avail_in == 0) return out;
      if (inflateReset(&zs) != Z_OK) throw std::runtime_error("gzip: cannot read the next member");
      continue;
    }
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) throw std::runtime_error("gzip data ends before its stream does");
    if (rc != Z_OK && rc != Z_BUF_ERROR)
      throw std::runtime_error(std::string("bad gzip data: ") + (zs.msg ? zs.msg : "inflate failed"));
  }
}

}  // namespace

struct MinaClient::IoContext {
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
};

// One connection: its socket, and the frames waiting to be written. The
// write queue has its own lock because any thread appends to it; only the
// socket thread takes frames out.
struct MinaClient::Connection {
  explicit Connection(asio::io_context& io) : socket(io), resolver(io) {}
  asio::ip::tcp::socket socket;
  asio::ip::tcp::resolver resolver;
  std::mutex writeLock;
  std::deque<std::vector<uint8_t>> queue;
  bool writing = false;
  std::vector<std::vector<uint8_t>> inflight;  // socket thread only
};

MinaClient::MinaClient() {
  MinaClient* expected = nullptr;
  if (!s_app.compare_exchange_strong(expected, this)) throw std::logic_error("Only one instance of MinaClient!");
  io_ = std::make_unique<IoContext>();
  byteBuffer.resize(MAX_READ);
}

MinaClient::~MinaClient() {
  if (!destroyed_) destroy();
}

void MinaClient::EnsureSocketThread() {
  if (socketThread_.joinable()) return;
  io_->io.restart();
  io_->work.emplace(io_->io.get_executor());
  socketThread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "mina-socket");  // for debuggers and profilers
    io_->io.run();
  });
}

void MinaClient::StopSocketThread() {
  if (!socketThread_.joinable()) return;
  // Runs after the close that Close() posted, so pending operations are
  // cancelled before the thread leaves.
  io_->work.reset();
  asio::post(io_->io, [this] { io_->io.stop(); });
  if (socketThread_.get_id() == std::this_thread::get_id()) socketThread_.detach();
  else socketThread_.join();
}

MinaClient::ConnectionPtr MinaClient::CurrentClient() {
  std::lock_guard lock(outStream);
  return client;
}

void MinaClient::ReportConnectStatus(bool connected) {
  m_bPrepareConnect = false;
  Event::fireOut(kConnectStatus, {Variant(connected)});
}

void MinaClient::ConnectServer(std::string host, int32_t port) {
  if (m_bPrepareConnect.exchange(true)) return;
  reset();
  ConnectionPtr conn;
  try {
    if (port < 0 || port > 65535) throw std::invalid_argument("port " + std::to_string(port) + " is out of range");
    EnsureSocketThread();
    conn = std::make_shared<Connection>(io_->io);
    {
      std::lock_guard lock(outStream);
      client = conn;
    }
    auto failed = [this, conn](const std::error_code& ec) {
      LogUtil::LogError("连接服务器失败! err: " + ec.message());
      {
        std::lock_guard lock(outStream);
        if (client == conn) client = nullptr;
      }
      ReportConnectStatus(false);
    };
    conn->resolver.async_resolve(
        host, std::to_string(port),
        [this, conn, failed](const std::error_code& ec, asio::ip::tcp::resolver::results_type results) {
          if (ec) return failed(ec);
          asio::async_connect(conn->socket, results,
                              [this, conn, failed](const std::error_code& ec, const asio::ip::tcp::endpoint&) {
                                if (ec) return failed(ec);
                                OnConnected(conn);
                              });
        });
  } catch (const std::exception& error) {
    Close();
    ReportConnectStatus(false);
    LogUtil::LogError(error.what());
  }
}

void MinaClient::OnConnected(const ConnectionPtr& conn) {
  try {
    std::lock_guard lock(outStream);
    // Closed (or replaced) while connecting: the attempt ends unconnected.
    if (client != conn) throw std::runtime_error("the connection was closed while connecting");
    conn->socket.set_option(asio::ip::tcp::no_delay(true));
    // The send and receive limits of the connection. They bound blocking
    // calls only; every call here is asynchronous.
    timeval tv{kSocketTimeoutMs / 1000, (kSocketTimeoutMs % 1000) * 1000};
    setsockopt(conn->socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    setsockopt(conn->socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    memStream.clear();
    BeginRead(conn);
    // Under the lock, as Close() clears it: a Close racing this completion
    // either comes first (and the check above fails) or sees the flag set.
    m_bConnecting = true;
  } catch (const std::exception& error) {
    LogUtil::LogError(std::string("连接服务器失败! err: ") + error.what());
    {
      std::lock_guard lock(outStream);
      if (client == conn) client = nullptr;
    }
    std::error_code ignored;
    conn->socket.close(ignored);
    ReportConnectStatus(false);
    return;
  }
  ReportConnectStatus(true);
}

// Called with outStream held.
void MinaClient::BeginRead(const ConnectionPtr& conn) {
  conn->socket.async_read_some(asio::buffer(byteBuffer.data(), byteBuffer.size()),
                               [this, conn](const std::error_code& ec, size_t n) {
                                 if (ec && ec != asio::error::eof) {
                                   if (ec == asio::error::operation_aborted) return;
                                   if (m_bConnecting && CurrentClient() == conn) OnDisconnected(ec.message());
                                   return;
                                 }
                                 OnRead(conn, n);
                               });
}

void MinaClient::OnRead(const ConnectionPtr& conn, size_t bytesRead) {
  if (!m_bConnecting.load()) return;
  try {
    {
      std::lock_guard lock(outStream);
      if (client != conn) return;
      if (bytesRead >= 1) memStream.insert(memStream.end(), byteBuffer.data(), byteBuffer.data() + bytesRead);
    }
    if (bytesRead < 1) {
      OnDisconnected("bytesRead < 1");
      return;
    }
    // Outside the lock: handling a message fires events, and the event bus
    // has its own lock.
    ParseFrames();
    std::lock_guard lock(outStream);
    if (client == conn && m_bConnecting.load()) BeginRead(conn);
  } catch (const std::exception& error) {
    OnDisconnected(error.what());
  }
}

void MinaClient::ParseFrames() {
  const size_t pos = ReadFrames(memStream.data(), memStream.size(), maxMessageBytes.load(), [this](Message message) {
    if ((message.event == 1 || message.event == 3) && message.result == 1) m_isEnterGame = true;
    Event::fireOut(kEventBack, {Variant(message.event), Variant(message.result), std::move(message.p)});
  });
  memStream.erase(memStream.begin(), memStream.begin() + static_cast<std::ptrdiff_t>(pos));
}

size_t MinaClient::ReadFrames(const uint8_t* data, size_t size, size_t limit,
                              const std::function<void(Message)>& each) {
  size_t pos = 0;
  // A header alone (6 bytes) waits for more, even one announcing 0 bytes.
  while (size - pos > kHeaderBytes) {
    const uint8_t* h = data + pos;
    const int32_t length = static_cast<int32_t>(static_cast<uint32_t>(h[0]) | static_cast<uint32_t>(h[1]) << 8 |
                                                static_cast<uint32_t>(h[2]) << 16 | static_cast<uint32_t>(h[3]) << 24);
    const bool compressed = h[5] != 0;
    if (length < 0) throw std::runtime_error("malformed frame: negative length " + std::to_string(length));
    if (static_cast<size_t>(length) > limit)
      throw std::runtime_error("frame of " + std::to_string(length) + " bytes exceeds the limit of " +
                               std::to_string(limit) + " bytes");
    if (size - pos - kHeaderBytes < static_cast<size_t>(length)) break;
    pos += kHeaderBytes + static_cast<size_t>(length);
    each(DecodeMessage(h + kHeaderBytes, static_cast<size_t>(length), compressed, limit));
  }
  return pos;
}

namespace {
// One decoded message: its text and the document parsed in place over it,
// with a pool sized to the text. Listeners receive the document through an
// aliasing handle, so the text, the pool and the values live and die
// together, in two allocations, rather than a copy of every string into a
// default 64 KiB pool per message.
struct Decoded {
  explicit Decoded(std::string t)
      : text(std::move(t)), pool(std::clamp<size_t>(text.size() * 2, 256, 1 << 20)), doc(&pool) {}
  std::string text;
  rapidjson::MemoryPoolAllocator<> pool;
  rapidjson::Document doc;
};
}  // namespace

MinaClient::Message MinaClient::DecodeMessage(const uint8_t* payload, size_t length, bool compressed, size_t limit) {
  auto message = std::make_shared<Decoded>(compressed ? Gunzip(payload, length, limit)
                                                      : std::string(reinterpret_cast<const char*>(payload), length));
  std::string& text = message->text;
  while (!text.empty() && text.back() == '\0') text.pop_back();
  // In-place parsing ends at the first zero byte; one inside the text would
  // silently cut the message short.
  if (std::memchr(text.data(), 0, text.size()))
    throw std::runtime_error("message is not JSON: a zero byte inside the text");

  rapidjson::Document& doc = message->doc;
  std::string why;
  if (!ParseJsonInsitu(text.data(), doc, &why)) throw std::runtime_error("message is not JSON: " + why);
  if (!doc.IsObject()) throw std::runtime_error("message is not a JSON object");
  auto e = doc.FindMember("e");
  auto r = doc.FindMember("r");
  if (e == doc.MemberEnd() || !e->value.IsInt()) throw std::runtime_error("message has no integer \"e\"");
  if (r == doc.MemberEnd() || !r->value.IsInt()) throw std::runtime_error("message has no integer \"r\"");
  Message decoded{e->value.GetInt(), r->value.GetInt(), Variant()};
  auto member = doc.FindMember("p");
  if (member != doc.MemberEnd()) {
    // Make "p" the document's root rather than copying it: its values all
    // live in the message's pool and text.
    rapidjson::Value value;
    value.Swap(member->value);
    static_cast<rapidjson::Value&>(doc).Swap(value);
    decoded.p = Variant(std::shared_ptr<const rapidjson::Document>(message, &message->doc));
  }
  return decoded;
}

void MinaClient::OnDisconnected(const std::string& msg) {
  bool connected = true;
  if (!m_bConnecting.compare_exchange_strong(connected, false)) return;
  Close();
  LogUtil::Log("Connection was closed by the server:>" + msg);
  Event::fireOut(kEventBack,
                 {Variant(-1), Variant(1), Variant::FromObject(std::make_shared<ConnectionLost>())});
}

void MinaClient::Close() {
  ConnectionPtr conn;
  {
    std::lock_guard lock(outStream);
    m_bConnecting = false;
    m_isEnterGame = false;
    conn = std::move(client);
    client = nullptr;
  }
  if (!conn) return;
  auto close = [conn] {
    std::error_code ignored;
    conn->resolver.cancel();
    if (conn->socket.is_open()) conn->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    conn->socket.close(ignored);
  };
  // The socket belongs to the socket thread; without one, nothing else
  // touches it.
  if (socketThread_.joinable()) asio::dispatch(io_->io, close);
  else close();
}

void MinaClient::reset() {
  Event::clearFiredEvents();
  Close();
}

void MinaClient::destroy() {
  Close();
  StopSocketThread();
  memStream.clear();
  memStream.shrink_to_fit();
  // An owner-less handle: the bus compares targets by address.
  Event::deregisterIn(Event::Target(std::shared_ptr<MethodTarget>(), this));
  MinaClient* self = this;
  s_app.compare_exchange_strong(self, nullptr);
  destroyed_ = true;
}

std::vector<uint8_t> MinaClient::Frame(const std::string& payload) {
  const auto n = static_cast<uint32_t>(payload.size());
  std::vector<uint8_t> frame(kHeaderBytes + payload.size());
  frame[0] = static_cast<uint8_t>(n);
  frame[1] = static_cast<uint8_t>(n >> 8);
  frame[2] = static_cast<uint8_t>(n >> 16);
  frame[3] = static_cast<uint8_t>(n >> 24);
  std::memcpy(frame.data() + kHeaderBytes, payload.data(), payload.size());
  return frame;
}

bool MinaClient::BuildValue(rapidjson::Value& out, const Variant& value, rapidjson::Document::AllocatorType& alloc) {
  switch (value.kind()) {
    case Variant::Kind::Double: out.SetInt(RoundToInt32(value.AsDouble())); return true;
    case Variant::Kind::Int32: out.SetInt(value.AsInt32()); return true;
    case Variant::Kind::Text: out = Text(value.AsText(), alloc); return true;
    case Variant::Kind::Table: {
      out.SetArray();
      for (const Variant& element : value.AsTable().array) {
        rapidjson::Value v;
        if (ElementValue(v, element, alloc)) out.PushBack(std::move(v), alloc);
      }
      return true;
    }
    default: return false;
  }
}

rapidjson::Document MinaClient::AnalyzeTableToJson(const VariantTable& table) {
  rapidjson::Document doc;
  AnalyzeTableInto(doc, table, doc.GetAllocator());
  return doc;
}

void MinaClient::SendClientCall(int32_t requestEvent, const VariantList& arguments) {
  if (!m_bConnecting.load() || (requestEvent >= 6 && !m_isEnterGame.load())) {
    SaveRequestToCache(requestEvent, arguments);
    return;
  }
  if (arguments.size() % 2 != 0) {
    LogUtil::LogError("参数个数不正确，应为2的整数倍");
    return;
  }
  // Numbering and queueing in one step: frames leave in call-number order.
  std::lock_guard send(sendLock_);
  rapidjson::Document doc;
  doc.SetObject();
  auto& alloc = doc.GetAllocator();
  doc.AddMember("e", requestEvent, alloc);
  doc.AddMember("c", ++callID, alloc);
  if (!arguments.empty()) {
    rapidjson::Value p(rapidjson::kObjectType);
    for (size_t i = 0; i + 1 < arguments.size(); i += 2) {
      if (arguments[i].kind() != Variant::Kind::Text)
        throw std::invalid_argument("MinaClient: request " + std::to_string(requestEvent) + ": the key at index " +
                                    std::to_string(i) + " must be text, got " + Variant::KindName(arguments[i].kind()));
      const std::string& key = arguments[i].AsText();
      const Variant& value = arguments[i + 1];
      if (value.IsNull()) {
        LogUtil::LogError(std::to_string(requestEvent) + " param is null : " + std::to_string(i));
        return;
      }
      rapidjson::Value v;
      if (!BuildValue(v, value, alloc)) {
        LogUtil::LogError(std::string("不支持的数据对象类型 ") + Variant::KindName(value.kind()));
        return;
      }
      p.AddMember(Text(key, alloc), std::move(v), alloc);
    }
    doc.AddMember("p", std::move(p), alloc);
  }
  rapidjson::StringBuffer json;
  rapidjson::Writer<rapidjson::StringBuffer> writer(json);
  doc.Accept(writer);
  WriteFrame(Frame(std::string(json.GetString(), json.GetSize())));
}

// Called with sendLock_ held.
void MinaClient::WriteFrame(std::vector<uint8_t> frame) {
  ConnectionPtr conn = CurrentClient();
  if (!conn || !m_bConnecting.load()) {
    LogUtil::LogError("client.connected----->>false");
    return;
  }
  {
    std::lock_guard lock(conn->writeLock);
    conn->queue.push_back(std::move(frame));
    if (conn->writing) return;
    conn->writing = true;
  }
  asio::post(io_->io, [this, conn] { WriteNext(conn); });
}

// Socket thread: everything queued so far goes out in one gathered write;
// the next batch starts when it completes, so frames never interleave.
void MinaClient::WriteNext(const ConnectionPtr& conn) {
  {
    std::lock_guard lock(conn->writeLock);
    if (conn->queue.empty()) {
      conn->writing = false;
      return;
    }
    conn->inflight.assign(std::make_move_iterator(conn->queue.begin()), std::make_move_iterator(conn->queue.end()));
    conn->queue.clear();
  }
  std::vector<asio::const_buffer> buffers;
  buffers.reserve(conn->inflight.size());
  for (const auto& frame : conn->inflight) buffers.emplace_back(asio::buffer(frame));
  asio::async_write(conn->socket, buffers, [this, conn](const std::error_code& ec, size_t) {
    if (ec) LogUtil::LogError("OnWrite--->>>" + ec.message());
    conn->inflight.clear();
    WriteNext(conn);
  });
}

void MinaClient::SaveRequestToCache(int32_t requestEvent, const VariantList& arguments) {
  std::lock_guard lock(cacheLock_);
  if (requestEvent == 0 || requestEvent == 1 || requestEvent == 15 || requestEvent == 9999) return;
  for (auto& [event, args] : m_requestCacheDic)
    if (event == requestEvent) {
      args = arguments;
      return;
    }
  m_requestCacheDic.emplace_back(requestEvent, arguments);
}

void MinaClient::SendRequestToCache() {
  std::vector<std::pair<int32_t, VariantList>> stored;
  {
    std::lock_guard lock(cacheLock_);
    stored.swap(m_requestCacheDic);
  }
  for (auto& [event, args] : stored) SendClientCall(event, args);
}

void MinaClient::ClearRequestCache() {
  std::lock_guard lock(cacheLock_);
  m_requestCacheDic.clear();
}

namespace {
// The argument array as the binding hands it: null, a table snapshot (its
// sequence is the array) or a list held as a shared object.
VariantList ArgumentArray(const Variant& v) {
  if (v.IsNull()) return {};
  if (v.kind() == Variant::Kind::Table) return v.AsTable().array;
  if (auto list = v.AsAny<VariantList>()) return *list;
  throw std::invalid_argument(std::string("MinaClient: the arguments must be a table, got ") +
                              Variant::KindName(v.kind()));
}

void ExpectCount(const char* name, const VariantList& args, size_t n) {
  if (args.size() != n)
    throw std::invalid_argument(std::string(name) + " takes " + std::to_string(n) + " arguments, got " +
                                std::to_string(args.size()));
}
}  // namespace

void MinaClient::RegisterMethods(MethodTable<MinaClient>& table) {
  table.Add("ConnectServer", &MinaClient::ConnectServer);
  table.Add("SendClientCall", [](MinaClient& self, const VariantList& args) {
    ExpectCount("SendClientCall", args, 2);
    self.SendClientCall(args[0].AsInt32(), ArgumentArray(args[1]));
  });
  table.Add("SaveRequestToCache", [](MinaClient& self, const VariantList& args) {
    ExpectCount("SaveRequestToCache", args, 2);
    self.SaveRequestToCache(args[0].AsInt32(), ArgumentArray(args[1]));
  });
  table.Add("SendRequestToCache", &MinaClient::SendRequestToCache);
  table.Add("ClearRequestCache", &MinaClient::ClearRequestCache);
  table.Add("OnEnterGameStatus", &MinaClient::OnEnterGameStatus);
  table.Add("OnDisconnected", &MinaClient::OnDisconnected);
  table.Add("Close", &MinaClient::Close);
  table.Add("reset", &MinaClient::reset);
  table.Add("destroy", &MinaClient::destroy);
}

}  // namespace TarnCore
