// tarn's release subcommands: a new game project, packing a project into a
// release, the key that signs releases, and the development server that
// serves one.
#pragma once

namespace CLI {
class App;
}

namespace tarn {

// "tarn new DIR": a minimal game project that packs and runs.
void AddNewCommand(CLI::App& app);
// "tarn pack PROJECT --out DIR [--version V] [--jobs N] [--sign KEYFILE]".
void AddPackCommand(CLI::App& app);
// "tarn keygen": a release signing key pair in the current folder.
void AddKeygenCommand(CLI::App& app);
// "tarn serve RELEASE_DIR [--port N] [--game-port N] [--host ADDR] [--config FILE]".
void AddServeCommand(CLI::App& app);

}  // namespace tarn
