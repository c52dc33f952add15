// tarn new: writes the smallest game project that packs and runs.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include <CLI/CLI.hpp>

#include "release/NewProject.h"
#include "tarn/ReleaseCommands.h"

namespace tarn {

void AddNewCommand(CLI::App& app) {
  // The callback runs during parsing, after this function has returned, so the option's target is
  // shared with the lambda to stay alive.
  auto dir = std::make_shared<std::string>();
  auto* cmd = app.add_subcommand("new", "Write a new game project (tarn.json, Lua/Main.lua, a resource)");
  cmd->add_option("DIR", *dir, "The project folder; it must be missing or empty")->required();
  cmd->callback([dir] {
    try {
      TarnRelease::WriteNewProject(*dir);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tarn new: %s\n", e.what());
      std::exit(1);
    }
    const char* d = dir->c_str();
    // The folder fills all five places: for "game" the first hint reads "tarn pack game --out
    // game/out". Exiting afterwards ends the program inside the parse.
    std::printf(
        "New project in %s. Next:\n  tarn pack %s --out %s/out\n  tarn serve %s/out    (in a second terminal)\n"
        "  tarn run --project %s --server http://127.0.0.1:8080 --device phone --engine-log\n",
        d, d, d, d, d);
    std::exit(0);
  });
}

}  // namespace tarn
