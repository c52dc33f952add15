// tarn: the framework's command-line program. Each subcommand lives in its
// own file; this one only dispatches.
//
//   tarn run      the simulator: a simulated Android device through the hot
//                 update to the game (RunCommand.h)
//   tarn dev      a game project run and reloaded on every save (DevCommand.h)
//   tarn new, tarn pack, tarn keygen, tarn serve
//                 make a game project, pack it into a release, make the key
//                 that signs releases, serve a release (ReleaseCommands.h)
//   tarn lua-api  the reference of the Lua-visible API (LuaCommands.h)
//
// A command line that cannot be used is said on stderr and exits 2.
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "tarn/DevCommand.h"
#include "tarn/LuaCommands.h"
#include "tarn/ReleaseCommands.h"
#include "tarn/RunCommand.h"

int main(int argc, char** argv) {
  CLI::App app{"tarn: a client framework for Lua-scripted mobile games, on a simulated Android device"};
  app.require_subcommand(1);
  tarn::AddRunCommand(app);
  tarn::AddDevCommand(app);
  tarn::AddLuaApiCommand(app);
  tarn::AddNewCommand(app);
  tarn::AddPackCommand(app);
  tarn::AddKeygenCommand(app);
  tarn::AddServeCommand(app);

  // CLI11 would call an unknown command an unexpected argument.
  if (argc > 1 && argv[1][0] != '-') {
    const std::string name = argv[1];
    std::string known;
    bool found = false;
    for (const CLI::App* command : app.get_subcommands({})) {
      found = found || command->get_name() == name;
      known += (known.empty() ? "" : ", ") + command->get_name();
    }
    if (!found) {
      std::fprintf(stderr, "tarn: unknown command \"%s\"; the commands are %s (tarn --help)\n", name.c_str(),
                   known.c_str());
      return 2;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }
  return 0;
}
