// tarn pack: the packer on the command line. Problems go to stderr, one line
// each ("error: res/a.tpl: is not valid JSON: ..."); a progress bar is drawn
// on stderr when it is a terminal. Exit codes: 0 packed, 1 the project has
// errors (nothing was written), 2 the outputs could not be written.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "launcher/DefaultContent.h"
#include "release/Packer.h"
#include "tarn/ReleaseCommands.h"

namespace tarn {

namespace {

// Holds the option values until the callback runs. Options left out keep these defaults: an empty
// version or key and 0 jobs go to the packer as they are, and patchFrom must agree with the 3
// named in the help text.
struct PackArgs {
  std::string project, out, version, sign;
  unsigned jobs = 0;
  unsigned patchFrom = 3;
  bool replace = false;
};

// "\r check  [##########          ]  50%  2500/5000", redrawn in place.
void DrawProgress(std::string_view step, std::size_t done, std::size_t total) {
  static auto last = std::chrono::steady_clock::time_point{};
  const auto now = std::chrono::steady_clock::now();
  // Redraws at most every 50 ms, since a call per file would spend its time on the terminal; the
  // last step is let through so that the bar ends at 100%.
  if (done != total && now - last < std::chrono::milliseconds(50)) return;
  last = now;
  constexpr int kWidth = 30;
  // Multiplying first keeps the integer division useful: 2500 of 5000 gives 75000 / 5000 = 15 of
  // 30 cells. A total of 0 counts as complete and avoids dividing by zero.
  const int filled = total ? static_cast<int>(done * kWidth / total) : kWidth;
  // The carriage return rewrites the same line, and the trailing escape erases what a longer
  // earlier line left behind.
  std::fprintf(stderr, "\r %-6.*s [%s%s] %3d%%  %zu/%zu\033[K", static_cast<int>(step.size()), step.data(),
               std::string(filled, '#').c_str(), std::string(kWidth - filled, ' ').c_str(),
               total ? static_cast<int>(done * 100 / total) : 100, done, total);
  std::fflush(stderr);
}

// Copies the arguments into the packer's options, runs it, prints its messages and turns the
// result into the exit code. Errors are tested before failures, so a result holding both returns
// 1.
int RunPack(const PackArgs& args) {
  TarnRelease::PackOptions options;
  options.project = args.project;
  options.out = args.out;
  options.version = args.version;
  options.threads = args.jobs;
  options.replace = args.replace;
  options.patchFrom = args.patchFrom;
  options.signingKey = args.sign;
  options.defaults = TarnCore::DefaultContentFiles();
  const bool terminal = isatty(fileno(stderr)) == 1;
  // Without a terminal no progress function is set, which keeps control characters out of a
  // redirected log.
  if (terminal) options.progress = DrawProgress;
  const auto start = std::chrono::steady_clock::now();
  TarnRelease::PackResult r = TarnRelease::Pack(options);
  // Wipes the bar first, so the messages below start on an empty line.
  if (terminal) std::fprintf(stderr, "\r\033[K");
  for (const auto& w : r.warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  for (const auto& e : r.errors) std::fprintf(stderr, "error: %s\n", e.Text().c_str());
  for (const auto& e : r.failures) std::fprintf(stderr, "error: %s\n", e.Text().c_str());
  if (!r.errors.empty()) {
    std::fprintf(stderr, "tarn pack: %zu error%s in %s; nothing was written\n", r.errors.size(),
                 r.errors.size() == 1 ? "" : "s", args.project.c_str());
    return 1;
  }
  if (!r.failures.empty()) {
    std::fprintf(stderr, "tarn pack: the release could not be written to %s\n", args.out.c_str());
    return 2;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Megabytes are decimal here: 2500000 bytes print as 2.5 MB.
  std::printf("packed %zu files into %zu entries (%zu bundles, %zu built, %.1f MB) in %.2f s\n", r.files, r.entries,
              r.bundles, r.built, static_cast<double>(r.releaseBytes) / 1e6, seconds);
  if (r.written.empty()) std::printf("%s: already current, nothing written\n", args.out.c_str());
  else std::printf("%s: %s, base.apk\n", args.out.c_str(), r.releaseDir.c_str());
  return 0;
}

}  // namespace

void AddPackCommand(CLI::App& app) {
  // Shared with the callback, because the parser writes into these fields and reads them after
  // this function has returned.
  auto args = std::make_shared<PackArgs>();
  auto* cmd = app.add_subcommand("pack", "Pack a game project into a release (package and hot-update folder)");
  cmd->add_option("PROJECT", args->project, "The game project folder (with tarn.json)")->required();
  cmd->add_option("--out", args->out, "The output folder")->required();
  cmd->add_option("--version", args->version, "The hot-update version (default: the project file's \"version\")");
  cmd->add_option("--jobs", args->jobs, "Threads to use (default: every core)");
  cmd->add_option("--patch-from", args->patchFrom,
                  "Write binary patches from the files of the last N earlier releases in the output folder "
                  "(default: 3; 0: none)")
      ->check(CLI::Range(0u, 1000u));
  cmd->add_flag("--replace", args->replace,
                "Replace a release folder of this version that holds other content; only for a version that was "
                "never published");
  cmd->add_option("--sign", args->sign,
                  "Sign appinfo.json and assetinfo.json with this Ed25519 private key (PEM, as tarn keygen "
                  "writes it); required when tarn.json gives \"releaseKey\"");
  // The exit code of RunPack becomes that of the process, so nothing after the parse runs.
  cmd->callback([args] { std::exit(RunPack(*args)); });
}

}  // namespace tarn
