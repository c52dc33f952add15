// tarn's release subcommands: a new game project, packing a project into a
// release, and the development server that serves one.
#pragma once

namespace CLI {
class App;
}

namespace tarn {

// "tarn new DIR": a minimal game project that packs and runs.
void AddNewCommand(CLI::App& app);
// "tarn pack PROJECT --out DIR [--version V] [--jobs N]".
void AddPackCommand(CLI::App& app);
// "tarn serve RELEASE_DIR [--port N] [--game-port N] [--host ADDR] [--config FILE]".
void AddServeCommand(CLI::App& app);

}  // namespace tarn
