// tarn's Lua pieces: the API reference subcommand and the run option that
// starts the scripts right after start-up.
#pragma once

namespace CLI {
class App;
}

namespace tarn {

// "tarn lua-api [--output FILE]": the Lua-visible API reference (Markdown),
// generated from the binding layer's registry; docs/lua-api.md is its output.
void AddLuaApiCommand(CLI::App& app);

// Runs the scripts' start ("Lua/Main.lua" and its "Main") now, for devices
// whose launcher does not start them; a failure is reported and the run
// goes on, as an error in a frame would.
void StartLuaHost();

}  // namespace tarn
