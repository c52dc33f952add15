// The development server: the configuration answer and the release's files
// over the event loop of release/HttpFront.h, and the game-server peer.
// Files are sent from an open descriptor (never read whole), so a release
// of any size is served in constant memory, and a file replaced while it
// is being sent is sent whole as it was.
#include "release/DevServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/Json.h"
#include "release/ByteRanges.h"
#include "release/GameServerPeer.h"
#include "release/HttpFront.h"
#include "resources/PathUtil.h"

namespace fs = std::filesystem;

namespace TarnRelease {

namespace {

std::string ContentTypeOf(const fs::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".json") return "application/json";
  if (ext == ".txt" || ext == ".lua") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

bool HasHiddenSegment(const std::string& rel) {
  for (std::size_t start = 0; start < rel.size();) {
    if (rel[start] == '.') return true;
    const std::size_t slash = rel.find('/', start);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return false;
}

void NotFound(HttpResponse& res) {
  res.status = 404;
  res.SetText("not found\n", "text/plain");
}

}  // namespace

fs::path ServedFile(const fs::path& canonicalRoot, const std::string& requestPath) {
  if (requestPath.size() < 2 || requestPath.front() != '/') return {};
  const std::string rel = requestPath.substr(1);
  if (!TarnCore::PathUtil::IsSafeRelativePath(rel, nullptr)) return {};
  // A hidden name is the pack cache or a release still being written.
  if (HasHiddenSegment(rel)) return {};
  std::error_code ec;
  const fs::path real = fs::canonical(canonicalRoot / rel, ec);
  if (ec || !fs::is_regular_file(real, ec)) return {};
  // Component by component: a sibling "root-old" does not begin with "root".
  auto r = canonicalRoot.begin();
  auto p = real.begin();
  for (; r != canonicalRoot.end(); ++r, ++p)
    if (p == real.end() || *p != *r) return {};
  // The rule again on where the links led: a plain name linking into the
  // pack cache is the pack cache.
  if (HasHiddenSegment(real.lexically_relative(canonicalRoot).generic_string())) return {};
  return real;
}

struct DevServer::Impl {
  ServeOptions options;
  fs::path root;
  std::unique_ptr<HttpFront> http;
  std::unique_ptr<GameServerPeer> game;
  std::thread thread;
  std::mutex logMutex;
  std::string boundary;

  void Log(const std::string& line) {
    if (!options.log) return;
    std::lock_guard<std::mutex> lock(logMutex);
    options.log(line);
  }

  void Handle(const HttpRequest& req, HttpResponse& res) {
    if (req.method == "POST") {
      if (req.path == "/game/config") return AnswerConfig(req, res);
      return NotFound(res);
    }
    ServeFile(req, res);
  }

  void AnswerConfig(const HttpRequest& req, HttpResponse& res) {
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
      res.SetText("{\"code\":0,\"msg\":\"the development server has no valid configuration answer\"}",
                  "application/json");
      return;
    }
    Log("config request: " + req.body);
    if (!AnnounceGameServer(doc, req)) return res.SetText(text.str(), "application/json");
    rapidjson::StringBuffer answer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(answer);
    doc.Accept(writer);
    res.SetText(std::string(answer.GetString(), answer.GetSize()), "application/json");
  }

  // Adds "game_server" to the answer's "data" when it names none, so that a
  // game finds this server's peer however the ports were chosen: the host
  // the client reached this server by, and the peer's port. False when the
  // answer stays as the file has it.
  bool AnnounceGameServer(rapidjson::Document& doc, const HttpRequest& req) const {
    auto data = doc.FindMember("data");
    if (data == doc.MemberEnd() || !data->value.IsObject() || data->value.HasMember("game_server")) return false;
    std::string host = req.Header("host");
    if (host.empty()) host = options.host;
    else if (host.front() == '[') host = host.substr(0, host.find(']') + 1);  // an IPv6 literal keeps its brackets
    else host = host.substr(0, host.find(':'));
    const std::string address = host + ":" + std::to_string(game->port());
    data->value.AddMember("game_server", rapidjson::Value(address.c_str(), doc.GetAllocator()), doc.GetAllocator());
    return true;
  }

  void ServeFile(const HttpRequest& req, HttpResponse& res) {
    const fs::path file = ServedFile(root, req.path);
    const int fd = file.empty() ? -1 : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return NotFound(res);
    auto open = std::make_shared<OpenFile>(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return NotFound(res);
    const std::int64_t size = st.st_size;
    const std::string type = ContentTypeOf(file);
    res.headers.emplace_back("Cache-Control", "no-cache");
    res.headers.emplace_back("Accept-Ranges", "bytes");
    const RangeAnswer ranges = ReadRangeHeader(req.Header("range"), size);
    if (ranges.kind == RangeAnswer::Unsatisfiable) {
      res.status = 416;
      res.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
    auto piece = [&](std::int64_t first, std::int64_t last) {
      return HttpPiece{{}, open, static_cast<off_t>(first), static_cast<std::size_t>(last - first + 1)};
    };
    if (ranges.kind == RangeAnswer::Whole) {
      res.headers.emplace_back("Content-Type", type);
      if (size > 0) res.body.push_back(piece(0, size - 1));
      return;
    }
    res.status = 206;
    const std::string total = "/" + std::to_string(size);
    if (ranges.ranges.size() == 1) {
      const ByteRange& r = ranges.ranges.front();
      res.headers.emplace_back("Content-Type", type);
      res.headers.emplace_back("Content-Range",
                               "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + total);
      res.body.push_back(piece(r.first, r.last));
      return;
    }
    res.headers.emplace_back("Content-Type", "multipart/byteranges; boundary=" + boundary);
    for (const ByteRange& r : ranges.ranges) {
      res.body.push_back(HttpPiece{"\r\n--" + boundary + "\r\nContent-Type: " + type + "\r\nContent-Range: bytes " +
                                       std::to_string(r.first) + "-" + std::to_string(r.last) + total + "\r\n\r\n",
                                   nullptr, 0, 0});
      res.body.push_back(piece(r.first, r.last));
    }
    res.body.push_back(HttpPiece{"\r\n--" + boundary + "--\r\n", nullptr, 0, 0});
  }
};

DevServer::DevServer(ServeOptions options) : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.options = std::move(options);
  std::error_code ec;
  s.root = fs::canonical(s.options.root, ec);
  if (ec || !fs::is_directory(s.root))
    throw std::runtime_error(s.options.root.string() + " is not a folder to serve");
  std::random_device random;
  s.boundary = "tarn" + std::to_string(random()) + std::to_string(random());

  HttpFrontOptions front;
  front.host = s.options.host;
  front.port = s.options.port;
  front.keepAliveSeconds = s.options.keepAliveSeconds;
  front.requestSeconds = s.options.requestSeconds;
  // A few loops keep the cores busy under many phones; more buys nothing
  // for a server that mostly hands files to sendfile.
  front.loops = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  front.handler = [&s](const HttpRequest& req, HttpResponse& res) { s.Handle(req, res); };
  front.log = [&s](const HttpRequest& req, const HttpResponse& res, std::size_t bytes) {
    s.Log(req.remoteAddress + ":" + std::to_string(req.remotePort) + " " + req.method + " " + req.target + " " +
          std::to_string(res.status) + " " + std::to_string(bytes));
  };
  try {
    s.http = std::make_unique<HttpFront>(std::move(front));
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot listen on " + s.options.host + ":" + std::to_string(s.options.port) + " (" +
                             e.what() + ": in use, or not an address of this machine)");
  }
  int gamePort = s.options.gamePort;
  if (gamePort < 0) gamePort = s.options.port == 0 ? 0 : s.options.port + 1;
  s.game = std::make_unique<GameServerPeer>(s.options.host, gamePort, [&s](const std::string& line) { s.Log(line); });
  s.thread = std::thread([&s] { s.http->Run(); });
}

DevServer::~DevServer() {
  Stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int DevServer::port() const { return impl_->http->port(); }
int DevServer::gamePort() const { return impl_->game->port(); }

void DevServer::Stop() {
  impl_->http->Stop();
  impl_->game->Stop();
}

void DevServer::Wait() {
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace TarnRelease
