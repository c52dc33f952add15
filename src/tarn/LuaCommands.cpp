// The Lua API reference.
#include "tarn/LuaCommands.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "launcher/LuaApi.h"

namespace tarn {

// Registers a subcommand that builds the whole reference as one string, lets --output choose where
// it goes and ends the process from inside the callback.
void AddLuaApiCommand(CLI::App& app) {
  // CLI11 fills this string while parsing, after this function has returned, so it lives on the
  // heap and the callback shares it.
  auto output = std::make_shared<std::string>();
  auto* cmd = app.add_subcommand("lua-api", "Print the Lua-visible API reference (Markdown)");
  cmd->add_option("--output", *output, "Write it to this file instead of standard output");
  cmd->callback([output] {
    const std::string text = TarnCore::LuaApiReference();
    if (output->empty()) {
      std::cout << text;
      std::exit(0);
    }
    std::ofstream out(*output, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
      std::fprintf(stderr, "tarn lua-api: cannot write %s\n", output->c_str());
      std::exit(1);
    }
    std::exit(0);
  });
}

}  // namespace tarn
