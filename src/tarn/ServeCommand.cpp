// tarn serve: the development server until interrupted.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>

#include "release/DevServer.h"
#include "tarn/ReleaseCommands.h"

namespace tarn {

namespace {

// Written by the signal handlers and polled by RunServe; a handler without captures can reach only
// static state like this.
std::atomic<bool> g_stop{false};

struct ServeArgs {
  std::string root, host = "127.0.0.1", config;
  // The help texts in AddServeCommand repeat these defaults. The -1 stands for a game port that
  // was not given and goes to the server as it is.
  int port = 8080, gamePort = -1;
};

int RunServe(const ServeArgs& args) {
  TarnRelease::ServeOptions options;
  options.root = args.root;
  options.host = args.host;
  options.port = args.port;
  options.gamePort = args.gamePort;
  options.config = args.config;
  // Flushed line by line, so the log appears at once even when stdout is a pipe or a file.
  options.log = [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };
  std::unique_ptr<TarnRelease::DevServer> server;
  try {
    server = std::make_unique<TarnRelease::DevServer>(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarn serve: %s\n", e.what());
    return 1;
  }
  // The ports are asked of the server: with --port 0, args.port is still 0 here.
  std::printf("serving %s on http://%s:%d (configuration: POST /game/config), game server on %s:%d\n",
              args.root.c_str(), args.host.c_str(), server->port(), args.host.c_str(), server->gamePort());
  std::fflush(stdout);
  // The handlers only set the flag; the loop sees it within about 100 ms, and Stop then runs on
  // this thread.
  std::signal(SIGINT, [](int) { g_stop = true; });
  std::signal(SIGTERM, [](int) { g_stop = true; });
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server->Stop();
  return 0;
}

}  // namespace

void AddServeCommand(CLI::App& app) {
  // Shared because parsing happens after this function has returned: the options write into these
  // fields, and the callback's copy keeps them alive.
  auto args = std::make_shared<ServeArgs>();
  auto* cmd = app.add_subcommand("serve", "Serve a packed release, the configuration answer and a game-server peer");
  cmd->add_option("RELEASE_DIR", args->root, "The folder `tarn pack --out` wrote")->required();
  cmd->add_option("--port", args->port, "HTTP port (default 8080; 0: any free port)");
  cmd->add_option("--game-port", args->gamePort, "Game-server port (default: the HTTP port + 1)");
  cmd->add_option("--host", args->host, "Address to listen on (default 127.0.0.1, this machine only)");
  cmd->add_option("--config", args->config,
                  "The JSON file POST /game/config answers (default: RELEASE_DIR/config-answer.json)");
  // main returns 0 after a successful parse, so exiting here is what carries RunServe's code out.
  cmd->callback([args] { std::exit(RunServe(*args)); });
}

}  // namespace tarn
