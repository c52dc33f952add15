// The development server on cpp-httplib. Files are streamed from an open
// descriptor (never read whole), so a release of any size is served in
// constant memory, and a file replaced while it is being sent is sent whole
// as it was.
#include "release/DevServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/Json.h"
#include "release/GameServerPeer.h"
#include "resources/PathUtil.h"

namespace fs = std::filesystem;

namespace TarnRelease {

namespace {

struct Descriptor {
  int fd;
  ~Descriptor() { ::close(fd); }
};

std::string ContentTypeOf(const fs::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".json") return "application/json";
  if (ext == ".txt" || ext == ".lua") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// Byte ranges made exact before the server library writes them: a range
// reaching past the end is cut at the end, a suffix becomes its offsets, and
// ranges that start at or past the end are dropped. False when none is left
// (416). The library would otherwise announce lengths it never sends, and a
// client would wait for bytes that do not come. The request is the
// library's own, handed to the handler as const; its ranges are the one
// part changed.
bool SatisfiableRanges(httplib::Request& req, off_t size) {
  if (req.ranges.empty()) return true;
  httplib::Ranges exact;
  for (auto [first, last] : req.ranges) {
    if (first < 0) {  // the last `last` bytes
      if (last <= 0) continue;
      first = std::max<ssize_t>(0, size - last);
      last = size - 1;
    } else if (last < 0 || last >= size) {
      last = size - 1;
    }
    if (first < size && first <= last) exact.emplace_back(first, last);
  }
  req.ranges = std::move(exact);
  return !req.ranges.empty();
}

}  // namespace

fs::path ServedFile(const fs::path& canonicalRoot, const std::string& requestPath) {
  if (requestPath.size() < 2 || requestPath.front() != '/') return {};
  const std::string rel = requestPath.substr(1);
  if (!TarnCore::PathUtil::IsSafeRelativePath(rel, nullptr)) return {};
  // A hidden name is the pack cache or a release still being written.
  for (std::size_t start = 0;;) {
    if (rel[start] == '.') return {};
    const std::size_t slash = rel.find('/', start);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::error_code ec;
  const fs::path real = fs::canonical(canonicalRoot / rel, ec);
  if (ec || !fs::is_regular_file(real, ec)) return {};
  // Component by component: a sibling "root-old" does not begin with "root".
  auto r = canonicalRoot.begin();
  auto p = real.begin();
  for (; r != canonicalRoot.end(); ++r, ++p)
    if (p == real.end() || *p != *r) return {};
  return real;
}

struct DevServer::Impl {
  ServeOptions options;
  fs::path root;
  httplib::Server http;
  std::unique_ptr<GameServerPeer> game;
  std::thread thread;
  std::atomic<bool> listenEnded{false};
  std::mutex logMutex;
  int port = 0;

  void Log(const std::string& line) {
    if (!options.log) return;
    std::lock_guard<std::mutex> lock(logMutex);
    options.log(line);
  }

  void AnswerConfig(const httplib::Request& req, httplib::Response& res) {
    const fs::path file = options.config.empty() ? root / "config-answer.json" : options.config;
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    rapidjson::Document doc;
    std::string error;
    if (!in) error = "cannot be read";
    else if (!TarnCore::ParseJsonText(text.str(), doc, error)) error = "is not valid JSON: " + error;
    else if (!doc.IsObject()) error = "must hold a JSON object";
    if (!error.empty()) {
      Log("config answer " + file.string() + " " + error);
      res.status = 500;
      res.set_content("{\"code\":0,\"msg\":\"the development server has no valid configuration answer\"}",
                      "application/json");
      return;
    }
    Log("config request: " + req.body);
    if (!AnnounceGameServer(doc, req)) return res.set_content(text.str(), "application/json");
    rapidjson::StringBuffer answer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(answer);
    doc.Accept(writer);
    res.set_content(answer.GetString(), answer.GetSize(), "application/json");
  }

  // Adds "game_server" to the answer's "data" when it names none, so that a
  // game finds this server's peer however the ports were chosen: the host
  // the client reached this server by, and the peer's port. False when the
  // answer stays as the file has it.
  bool AnnounceGameServer(rapidjson::Document& doc, const httplib::Request& req) const {
    auto data = doc.FindMember("data");
    if (data == doc.MemberEnd() || !data->value.IsObject() || data->value.HasMember("game_server")) return false;
    std::string host = req.get_header_value("Host");
    if (host.empty()) host = options.host;
    else if (host.front() == '[') host = host.substr(0, host.find(']') + 1);  // an IPv6 literal keeps its brackets
    else host = host.substr(0, host.find(':'));
    const std::string address = host + ":" + std::to_string(game->port());
    data->value.AddMember("game_server", rapidjson::Value(address.c_str(), doc.GetAllocator()), doc.GetAllocator());
    return true;
  }

  void ServeFile(const httplib::Request& req, httplib::Response& res) {
    const fs::path file = ServedFile(root, req.path);
    const int fd = file.empty() ? -1 : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      res.status = 404;
      res.set_content("not found\n", "text/plain");
      return;
    }
    auto descriptor = std::shared_ptr<Descriptor>(new Descriptor{fd});
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0) {
      res.status = 404;
      res.set_content("not found\n", "text/plain");
      return;
    }
    res.set_header("Cache-Control", "no-cache");
    if (!SatisfiableRanges(const_cast<httplib::Request&>(req), size)) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
    res.set_content_provider(
        static_cast<std::size_t>(size), ContentTypeOf(file),
        [descriptor](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          char buffer[65536];
          while (length > 0) {
            const ssize_t n = ::pread(descriptor->fd, buffer, std::min(length, sizeof buffer), static_cast<off_t>(offset));
            if (n <= 0) return false;
            if (!sink.write(buffer, static_cast<std::size_t>(n))) return false;
            offset += static_cast<std::size_t>(n);
            length -= static_cast<std::size_t>(n);
          }
          return true;
        });
  }
};

DevServer::DevServer(ServeOptions options) : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.options = std::move(options);
  std::error_code ec;
  s.root = fs::canonical(s.options.root, ec);
  if (ec || !fs::is_directory(s.root))
    throw std::runtime_error(s.options.root.string() + " is not a folder to serve");

  s.http.set_keep_alive_max_count(1000);
  s.http.set_keep_alive_timeout(s.options.keepAliveSeconds);
  s.http.set_payload_max_length(1 << 20);  // configuration requests are small
  s.http.Post("/game/config", [&s](const httplib::Request& req, httplib::Response& res) { s.AnswerConfig(req, res); });
  s.http.Get(R"(/.*)", [&s](const httplib::Request& req, httplib::Response& res) { s.ServeFile(req, res); });
  s.http.set_logger([&s](const httplib::Request& req, const httplib::Response& res) {
    std::string bytes = res.get_header_value("Content-Length");
    s.Log(req.remote_addr + ":" + std::to_string(req.remote_port) + " " + req.method + " " + req.target + " " +
          std::to_string(res.status) + " " + (bytes.empty() ? std::to_string(res.body.size()) : bytes));
  });

  if (s.options.port == 0) s.port = s.http.bind_to_any_port(s.options.host);
  else s.port = s.http.bind_to_port(s.options.host, s.options.port) ? s.options.port : -1;
  if (s.port <= 0)
    throw std::runtime_error("cannot listen on " + s.options.host + ":" + std::to_string(s.options.port) +
                             " (in use, or not an address of this machine)");
  int gamePort = s.options.gamePort;
  if (gamePort < 0) gamePort = s.options.port == 0 ? 0 : s.options.port + 1;
  s.game = std::make_unique<GameServerPeer>(s.options.host, gamePort, [&s](const std::string& line) { s.Log(line); });
  s.thread = std::thread([&s] {
    s.http.listen_after_bind();
    s.listenEnded = true;
  });
}

DevServer::~DevServer() {
  Stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int DevServer::port() const { return impl_->port; }
int DevServer::gamePort() const { return impl_->game->port(); }

void DevServer::Stop() {
  // A stop before the listening loop has started would be lost and the loop
  // would then run for ever: wait for it to start (or to have failed).
  while (!impl_->http.is_running() && !impl_->listenEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  impl_->http.stop();
  impl_->game->Stop();
}

void DevServer::Wait() {
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace TarnRelease
