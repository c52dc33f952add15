// tarn dev: the options, the work folder, and the loop that watches the
// project, packs it and restarts the client.
#include "tarn/DevCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "release/DevServer.h"
#include "release/ProjectFile.h"
#include "tarn/GameProcess.h"
#include "tarn/ProjectRun.h"
#include "tarn/ProjectWatcher.h"

namespace tarn {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kExitFailed = 1, kExitInterrupted = 130;
// How long the project must stay quiet before a burst of saves is packed:
// an editor's temporary file, its rename and a second file saved with it.
constexpr std::chrono::milliseconds kQuiet{40};

volatile sig_atomic_t g_stop = 0;

struct DevOptions {
  std::string project = ".";
  std::string device;  // empty: the work folder's phone
  int port = 0;
  int gamePort = -1;
  bool fresh = false;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Say(const std::string& line) {
  std::fprintf(stdout, "tarn dev: %s\n", line.c_str());
  std::fflush(stdout);
}

void SayError(const std::string& line) {
  std::fflush(stdout);
  std::fprintf(stderr, "tarn dev: %s\n", line.c_str());
  std::fflush(stderr);
}

std::string ThisProgram() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("tarn") : self.string();
}

long ReadVersion(const fs::path& file) {
  std::ifstream in(file);
  long version = 0;
  if (!(in >> version) || version < 0) return 0;
  return version;
}

void WriteVersion(const fs::path& file, long version) {
  const fs::path next = file.string() + ".new";
  {
    std::ofstream out(next, std::ios::trunc);
    out << version << "\n";
  }
  std::error_code ec;
  fs::rename(next, file, ec);
}

// What makes a phone: a fresh start takes these away and nothing else, so
// --fresh on a folder of the user's own removes no file it did not make.
void ForgetPhone(const fs::path& device) {
  std::error_code ec;
  for (const char* name : {"base.apk", "main.obb", "files", "prefs.json", "device.json"})
    fs::remove_all(device / name, ec);
}

class DevLoop {
 public:
  DevLoop(DevOptions options) : options_(std::move(options)) {}

  int Run() {
    project_ = fs::absolute(options_.project).lexically_normal();
    if (!fs::is_regular_file(project_ / "tarn.json")) {
      SayError("no tarn.json in " + options_.project + ": tarn new DIR makes a game project");
      return kExitFailed;
    }
    work_ = project_ / ".tarn-dev";
    out_ = work_ / "out";
    device_ = options_.device.empty() ? work_ / "phone" : fs::absolute(options_.device);
    std::error_code ec;
    fs::create_directories(work_, ec);
    if (!options_.device.empty() && !fs::is_directory(device_)) {
      SayError("the device folder " + options_.device + " does not exist");
      return kExitFailed;
    }
    fs::create_directories(device_, ec);
    if (ec) {
      SayError("cannot make the work folder " + work_.string() + ": " + ec.message());
      return kExitFailed;
    }
    // One loop per project: two would pack into the same folder and start
    // clients on the same phone.
    lock_ = ::open((work_ / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_ < 0 || ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
      SayError("another tarn dev runs on " + options_.project + " (its work folder " + work_.string() + " is in use)");
      return kExitFailed;
    }
    if (options_.fresh) ForgetPhone(device_);
    version_ = ReadVersion(work_ / "version");

    std::unique_ptr<ProjectWatcher> watcher;
    std::unique_ptr<TarnRelease::DevServer> server;
    try {
      watcher = std::make_unique<ProjectWatcher>(project_, std::vector<fs::path>{work_});
      fs::create_directories(out_);  // the server serves the folder the first pack fills
      server = std::make_unique<TarnRelease::DevServer>(TarnRelease::ServeOptions{
          .root = out_, .port = options_.port, .gamePort = options_.gamePort, .keepAliveSeconds = 1});
    } catch (const std::exception& e) {
      SayError(std::string("cannot start: ") + e.what());
      return kExitFailed;
    }
    url_ = "http://127.0.0.1:" + std::to_string(server->port());

    struct sigaction action {};
    action.sa_handler = [](int) { g_stop = 1; };
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // Run in the background of a shell (tarn dev &), a read of the terminal
    // would stop the loop; it fails instead, and typing is then off.
    ::signal(SIGTTIN, SIG_IGN);

    fingerprint_ = ProjectFingerprint(project_, {work_});
    const auto started = Clock::now();
    if (PackNext()) {
      const bool installed = Install();
      Say(options_.project + " version " + std::to_string(version_) + " served at " + url_ + ", game server on port " +
          std::to_string(server->gamePort()) + "; " + (installed ? "installed on" : "running on") + " the phone at " +
          device_.string());
      StartGame(started, false);
    }
    Say("watching " + options_.project + " for changes (Ctrl-C ends)");
    const int code = Loop(*watcher);
    server->Stop();
    return code;
  }

 private:
  // Packs the project as the next version; false, with every problem said,
  // when it cannot be packed.
  bool PackNext() {
    const long next = version_ + 1;
    std::string problems;
    bool packed = false;
    try {
      packed = PackProject(project_, out_, std::to_string(next), problems);
    } catch (const std::exception& e) {
      problems = e.what();
    }
    if (!packed) {
      SayError(std::string("the project cannot be packed") + (game_ ? ", the game keeps running" : "") +
               " (the next save tries again):");
      std::fprintf(stderr, "%s", problems.c_str());
      if (!problems.empty() && problems.back() != '\n') std::fputc('\n', stderr);
      std::fflush(stderr);
      return false;
    }
    version_ = next;
    WriteVersion(work_ / "version", version_);
    PruneReleases();
    return true;
  }

  // Releases older than the one before the current are of no use to the
  // phone, which has the one it last ran.
  void PruneReleases() {
    std::error_code ec;
    const std::regex name(R"((.+)_(\d+))");
    for (fs::directory_iterator it(out_ / "hot_update", ec), end; !ec && it != end; it.increment(ec)) {
      std::smatch m;
      const std::string text = it->path().filename().string();
      if (!std::regex_match(text, m, name)) continue;
      long v = 0;
      try {
        v = std::stol(m[2]);
      } catch (...) {
        continue;
      }
      std::error_code ignored;
      if (v + 1 < version_) fs::remove_all(it->path(), ignored);
    }
  }

  // What of the project the installed application holds for good: a
  // release with another game key or application version is not an update
  // the phone can take (it asks for other folders, or for a new
  // application), so the phone gets the new application instead.
  std::string Identity() const {
    std::ifstream in(project_ / "tarn.json", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<TarnRelease::PackError> errors;
    auto file = TarnRelease::ParseProjectFile(text, "tarn.json", errors);
    return file ? file->gameKey() + "\n" + file->appVersion + "\n" : std::string();
  }

  bool Install() {
    const fs::path record = work_ / "phone-app";
    const std::string identity = Identity();
    std::string installed;
    {
      std::ifstream in(record, std::ios::binary);
      installed.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    if (fs::exists(device_ / "base.apk") && !installed.empty() && installed != identity) {
      Say("the game key or the application version changed: the phone gets the new application");
      ForgetPhone(device_);
    }
    try {
      const bool done = InstallPackage(out_, device_);
      // A phone found installed is taken to hold this project's application.
      if (done || installed.empty()) std::ofstream(record, std::ios::trunc | std::ios::binary) << identity;
      return done;
    } catch (const std::exception& e) {
      SayError(std::string("cannot install on the phone: ") + e.what());
      return false;
    }
  }

  void StartGame(Clock::time_point since, bool reload) {
    game_.reset();
    try {
      game_ = std::make_unique<GameProcess>(
          ThisProgram(), std::vector<std::string>{"run", "--device", device_.string(), "--server", url_,
                                                  "--check-updates", "--auto-confirm", "--answer-delay", "0",
                                                  "--engine-log", "--play", "3600"});
    } catch (const std::exception& e) {
      SayError(e.what());
      return;
    }
    since_ = since;
    reload_ = reload;
    fetched_.clear();
    line_.clear();
  }

  void StopGame() {
    if (!game_) return;
    game_->Stop();
    PassOn(game_->Read());
    game_.reset();
  }

  // The client's output, passed on as it comes; its lines about the update
  // and the launch make the reload's report.
  void PassOn(const std::string& text) {
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    static const std::regex fetched(R"(^\(the update fetched (.+)\)$)");
    line_ += text;
    for (std::size_t nl; (nl = line_.find('\n')) != std::string::npos;) {
      const std::string line = line_.substr(0, nl);
      line_.erase(0, nl + 1);
      std::smatch m;
      if (std::regex_match(line, m, fetched)) fetched_ = m[1];
      else if (line == "(the game launched)") Launched();
    }
    if (line_.size() > 65536) line_.clear();  // a line that long is no line of the client's
  }

  void Launched() {
    const double seconds = Seconds(Clock::now() - since_);
    char took[32];
    std::snprintf(took, sizeof took, "%.2f s", seconds);
    if (reload_)
      Say(std::string("reloaded in ") + took + ": " + (fetched_.empty() ? "nothing fetched" : fetched_) + " (version " +
          std::to_string(version_) + ")");
    else
      Say(std::string("the game runs, ") + took + " after the start (version " + std::to_string(version_) + ")");
  }

  void Reload(Clock::time_point since) {
    std::string print = ProjectFingerprint(project_, {work_});
    if (print == fingerprint_) return;  // saved unchanged, or only hidden files moved
    fingerprint_ = std::move(print);
    if (!PackNext()) return;
    StopGame();
    Install();  // only when the phone has none, or one the release cannot update
    StartGame(since, true);
  }

  int Loop(ProjectWatcher& watcher) {
    bool input = true;
    std::string typed;
    std::optional<Clock::time_point> burst, lastEvent;
    while (!g_stop) {
      std::vector<pollfd> fds{{watcher.fd(), POLLIN, 0}};
      if (game_ && game_->output() >= 0) fds.push_back({game_->output(), POLLIN, 0});
      if (input) fds.push_back({STDIN_FILENO, POLLIN, 0});
      int timeout = 200;
      if (lastEvent) timeout = 5;
      ::poll(fds.data(), fds.size(), timeout);
      if (g_stop) break;
      if (watcher.Drain()) {
        if (!burst) burst = Clock::now();
        lastEvent = Clock::now();
      }
      if (game_) {
        PassOn(game_->Read());
        if (auto code = game_->Ended()) {
          PassOn(game_->Read());
          game_.reset();
          SayError("the game ended (exit " + std::to_string(*code) + "); the next save starts it again");
        }
      }
      if (input) {
        for (pollfd& p : fds) {
          if (p.fd != STDIN_FILENO || !(p.revents & (POLLIN | POLLHUP))) continue;
          char buffer[1024];
          const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
          if (n <= 0) {
            input = false;  // the keyboard ended; the game runs on
            break;
          }
          typed.append(buffer, static_cast<std::size_t>(n));
          for (std::size_t nl; (nl = typed.find('\n')) != std::string::npos;) {
            if (game_) game_->Type(typed.substr(0, nl));
            typed.erase(0, nl + 1);
          }
          if (typed.size() > 4096) typed.clear();
        }
      }
      if (lastEvent && Clock::now() - *lastEvent >= kQuiet) {
        const auto since = *burst;
        burst.reset();
        lastEvent.reset();
        Reload(since);
      }
    }
    StopGame();
    Say("stopped; the phone at " + device_.string() + " keeps version " + std::to_string(version_) +
        ", and the next tarn dev starts from it");
    return kExitInterrupted;
  }

  DevOptions options_;
  int lock_ = -1;  // held while the loop runs; the process's end lets it go
  fs::path project_, work_, out_, device_;
  std::string url_;
  long version_ = 0;
  std::string fingerprint_;
  std::unique_ptr<GameProcess> game_;
  Clock::time_point since_ = Clock::now();
  bool reload_ = false;
  std::string fetched_, line_;
};

}  // namespace

void AddDevCommand(CLI::App& app) {
  auto options = std::make_shared<DevOptions>();
  auto* cmd = app.add_subcommand("dev", "Run a game project and reload it on every save, through a real hot update");
  cmd->add_option("project", options->project, "The game project folder (default: the current folder)");
  cmd->add_option("--port", options->port, "The development server's port (default: a free one)")
      ->check(CLI::Range(0, 65535));
  cmd->add_option("--game-port", options->gamePort, "The game-server peer's port (default: the one after --port, or a free one)")
      ->check(CLI::Range(0, 65535));
  cmd->add_option("--device", options->device,
                  "The development phone's folder, kept between runs (default: PROJECT/.tarn-dev/phone)");
  cmd->add_flag("--fresh", options->fresh, "Start from a new phone: the one kept from the last run is forgotten");
  cmd->footer(
      "Work folder: PROJECT/.tarn-dev (the pack, the phone, the last version). Exit codes: 1 it cannot start; 2 a "
      "command line it cannot use; 130 interrupted (Ctrl-C).");
  cmd->callback([options] {
    DevLoop loop(*options);
    std::exit(loop.Run());
  });
}

}  // namespace tarn
