// The nginx fixture: a generated configuration, a child process, a port
// probe, and a stop by pid.
#include "NginxServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "LoopbackPort.h"

namespace tarn_test {

namespace fs = std::filesystem;

namespace {

// Plain static files of the folder.
constexpr char kStaticServer[] = R"(  server {
    listen 127.0.0.1:@PORT@;
    root @ROOT@;
  })";

// Runs nginx as a direct child process on a loopback port. The constructors go through Start,
// which finds the program, makes a private folder and tries StartOn with fresh ports; StartOn
// writes the configuration, forks and polls until the port accepts a connection. A positive pid_
// is the one sign of success, and Stop and the destructor rely on it; failures leave a text in
// problem_ instead of throwing.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
  // The search resumes after the inserted text, so a value that contains the placeholder is not
  // expanded again.
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
    text.replace(at, what.size(), with);
  return text;
}

// A completed TCP connection is enough; no HTTP request is sent.
bool Answers(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(s);
  return ok;
}

}  // namespace

// Looks at fixed paths in this order and does not consult PATH.
std::string NginxServer::Program() {
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"})
    if (::access(candidate, X_OK) == 0) return candidate;
  return "";
}

NginxServer::NginxServer(const std::string& root) { Start(root, kStaticServer); }

NginxServer::NginxServer(const std::string& root, const std::string& serverBlock) { Start(root, serverBlock); }

void NginxServer::Start(const std::string& root, const std::string& serverBlock) {
  const std::string program = Program();
  if (program.empty()) {
    problem_ = "nginx is not installed";
    return;
  }
  std::string pattern = (fs::temp_directory_path() / "tarn-nginx-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    problem_ = "cannot make a folder for nginx";
    return;
  }
  // Set only once the folder exists, so the destructor has nothing to remove after a failure
  // above.
  dir_ = pattern;
  // Another process can take the port between the choice and nginx's bind, so each attempt asks
  // for a new one. A text from a failed attempt stays in problem_ even if a later one succeeds:
  // ask Available() first.
  for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt)
    StartOn(program, root, serverBlock, UnusedLoopbackPort());
}

NginxServer::~NginxServer() {
  // nginx keeps its logs and pid file in dir_, so it has to be gone before the folder is removed.
  Stop();
  std::error_code ignored;
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

std::string NginxServer::Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
// path must start with a slash, since none is inserted.
std::string NginxServer::Url(const std::string& path) const { return Origin() + path; }

bool NginxServer::StartOn(const std::string& program, const std::string& root, const std::string& serverBlock,
                          int port) {
  // Each attempt overwrites the same file. The inner block closes the stream, so the configuration
  // is on disk before the fork.
  const std::string conf = dir_ + "/nginx.conf";
  {
    std::ofstream out(conf, std::ios::trunc);
    // Run as whoever starts it: a worker of another user could not read a
    // test's private folders.
    if (::geteuid() == 0) out << "user root;\n";
    out << "worker_processes 2;\n"
        << "pid " << dir_ << "/nginx.pid;\n"
        << "error_log " << dir_ << "/error.log warn;\n"
        << "events { worker_connections 256; }\n"
        << "http {\n"
        << "  access_log off;\n"
        << "  client_body_temp_path " << dir_ << "/body;\n"
        << "  proxy_temp_path " << dir_ << "/proxy;\n"
        << "  fastcgi_temp_path " << dir_ << "/fastcgi;\n"
        << "  uwsgi_temp_path " << dir_ << "/uwsgi;\n"
        << "  scgi_temp_path " << dir_ << "/scgi;\n"
        << "  sendfile on;\n"
        << "  tcp_nopush on;\n"
        << "  keepalive_requests 100000;\n"
        << "  default_type application/octet-stream;\n"
        << Replace(Replace(serverBlock, "@PORT@", std::to_string(port)), "@ROOT@", root) << "\n"
        << "}\n";
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    problem_ = "cannot start nginx";
    return false;
  }
  // "daemon off" keeps the nginx master as this very child, so pid stays valid for waitpid and
  // kill. If exec fails, _exit ends the child without running the test program's exit handlers.
  if (pid == 0) {
    ::execl(program.c_str(), program.c_str(), "-p", dir_.c_str(), "-c", conf.c_str(), "-g", "daemon off;",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Each attempt has its own five seconds, so five silent ones take about 25.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // Checked before the port: if nginx died because someone else holds the port, that other
    // listener would answer the probe. This call also reaps the child.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      std::ifstream log(dir_ + "/error.log");
      problem_ = "nginx exited at start: " + std::string((std::istreambuf_iterator<char>(log)), {});
      return false;
    }
    if (Answers(port)) {
      pid_ = pid;
      port_ = port;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  problem_ = "nginx did not answer in time";
  return false;
}

void NginxServer::Stop() {
  // Does nothing if nginx never started or was already stopped; resetting pid_ below keeps a later
  // call from signalling a reused pid.
  if (pid_ <= 0) return;
  // TERM: the master stops its workers at once (QUIT would wait for idle
  // kept-alive connections); KILL if it does not.
  ::kill(pid_, SIGTERM);
  // 300 polls of 10 ms give the master about three seconds.
  for (int i = 0; i < 300; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace tarn_test
