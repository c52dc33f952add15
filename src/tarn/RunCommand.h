// tarn run: the simulator. It boots the framework on a simulated Android
// device and runs the whole start-up: the launcher's configuration
// exchange, extraction, update check and download, then the game's scripts
// to "LaunchOk", drawing the update screens as text (a live bar on a
// terminal, one line per change otherwise) and answering their dialogs
// (--answer, typed lines, --auto-confirm).
//
// The application's scene list: "Main" (index 0), whose start-up object
// carries the start-up component, then the scenes of the package's
// "assets/scenes.json" (the engine's scene description), or one empty
// "Game" scene when the package has none, so a package of scripts alone
// launches.
//
// Output: the engine log (off after start-up unless --engine-log) and the
// screens on stdout, warnings and errors on stderr; errors that reach the
// frame loop (Lua errors with their traceback) and start-up failures go to
// stderr always.
//
// Exit codes: 0 once "LaunchOk" ran (with --frames: once they all ran);
// 1 when start-up or the launch failed, a dialog is left that nothing can
// answer (no answer given for it, no more input), or the release asks for a
// new application; 2 for a command line or device folder that cannot be
// used; 130 when interrupted.
#pragma once

namespace CLI {
class App;
}

namespace tarn {

void AddRunCommand(CLI::App& app);

}  // namespace tarn
