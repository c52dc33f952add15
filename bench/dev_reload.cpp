// tarn dev's reload: a one-line change to a game's Lua/Main.lua, from the
// file's write to the game's "LaunchOk" running again (the change packed as
// the next version, the client started again on the same phone, the changed
// bundle fetched from the development server, the scripts launched), read
// from tarn dev's own output. Beside it, in the same run:
//
//   BM_Budget_HalfSecond   the target itself, half a second: the reload is
//                          to take at most 1.0 of it
//   BM_ClientStart         the same client started on a copy of the same
//                          phone with nothing to fetch (process start to
//                          "LaunchOk"): what a reload costs beyond a start
//                          is their ratio (reported, no target)
//
// Times are manual: the wall-clock time to the line, per iteration.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "BenchPairs.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TARN_BENCH_AT_MOST("BM_DevReload/iterations:20/manual_time", "BM_Budget_HalfSecond/iterations:20/manual_time", 1.0);
TARN_BENCH_RATIO("BM_DevReload/iterations:20/manual_time", "BM_ClientStart/iterations:20/manual_time");

namespace {

// A program whose standard output the bench reads line by line.
class Program {
 public:
  explicit Program(std::vector<std::string> args) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGINT);
      while (ReadSome(100)) {
      }
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  // Reads until a line holding what has come (after the ones taken
  // before); the line, or an empty string at the end or after 30 s.
  std::string WaitFor(const std::string& what) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
      for (std::size_t nl; (nl = text_.find('\n')) != std::string::npos;) {
        std::string line = text_.substr(0, nl);
        text_.erase(0, nl + 1);
        if (line.find(what) != std::string::npos) return line;
      }
      if (Clock::now() > deadline || !ReadSome(50)) return {};
    }
  }

 private:
  bool ReadSome(int ms) {
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return true;
    char buffer[8192];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0) return false;
    text_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  pid_t pid_ = -1;
  int out_ = -1;
  std::string text_;
};

struct DevProject {
  fs::path dir, project;
  std::unique_ptr<Program> dev;
  std::string url;
  DevProject() {
    std::string pattern = (fs::temp_directory_path() / "tarn-bench-dev-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    project = dir / "mygame";
    const std::string make = std::string(TARN_PROGRAM) + " new " + project.string() + " >/dev/null";
    if (std::system(make.c_str()) != 0) return;
    dev = std::make_unique<Program>(std::vector<std::string>{TARN_PROGRAM, "dev", project.string()});
    std::smatch m;
    const std::string first = dev->WaitFor(" served at ");
    if (std::regex_search(first, m, std::regex(R"(served at (http://\S+),)"))) url = m[1];
    if (dev->WaitFor("tarn dev: the game runs").empty()) url.clear();
  }
  ~DevProject() {
    dev.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_DevReload(benchmark::State& state) {
  DevProject p;
  if (p.url.empty()) {
    state.SkipWithError("tarn dev did not start");
    return;
  }
  const fs::path main = p.project / "Lua/Main.lua";
  std::string script;
  {
    std::ifstream in(main);
    script.assign(std::istreambuf_iterator<char>(in), {});
  }
  int n = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::ofstream(main, std::ios::trunc) << script << "\n-- edit " << ++n << "\n";
    if (p.dev->WaitFor("mygame: LaunchOk").empty() || p.dev->WaitFor("tarn dev: reloaded in ").empty()) {
      state.SkipWithError("the reload did not come");
      return;
    }
    // LaunchOk's line is read before the reload's report: the time is to it.
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_DevReload)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ClientStart(benchmark::State& state) {
  DevProject p;
  if (p.url.empty()) {
    state.SkipWithError("tarn dev did not start");
    return;
  }
  const fs::path phone = p.dir / "phone-copy";
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(phone, ec);
    fs::copy(p.project / ".tarn-dev/phone", phone, fs::copy_options::recursive, ec);
    state.ResumeTiming();
    const auto start = Clock::now();
    Program client({TARN_PROGRAM, "run", "--device", phone.string(), "--server", p.url, "--check-updates",
                    "--engine-log", "--play", "0"});
    if (client.WaitFor("mygame: LaunchOk").empty()) {
      state.SkipWithError("the client did not launch");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_ClientStart)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Budget_HalfSecond(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(0.5);
}
BENCHMARK(BM_Budget_HalfSecond)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
