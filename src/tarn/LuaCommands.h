// tarn lua-api: the reference of the Lua-visible API.
#pragma once

namespace CLI {
class App;
}

namespace tarn {

// "tarn lua-api [--output FILE]": the Lua-visible API reference (Markdown),
// generated from the binding layer's registry; docs/lua-api.md is its output.
void AddLuaApiCommand(CLI::App& app);

}  // namespace tarn
