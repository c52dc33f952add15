// ScriptErrors: the errors a run prints, each distinct one once. A game's
// frame handler that raises every frame would otherwise bury everything
// else under one traceback per frame; a developer needs the first one
// whole, with its script position, and how often it came back.
//
// An error is known by its first line, with the exception's type name in
// front of a script position taken off ("luabind.LuaException:
// Lua/Main.lua:39: boom" is "Lua/Main.lua:39: boom"), so that an editor can
// jump to the "file:line:" it starts with.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarn {

class ScriptErrors {
 public:
  // The text to print for this error now, or an empty string when it
  // repeats one printed before (then it is counted).
  std::string Take(const std::string& text, bool afterLaunch);

  // One line for each error that repeated since the last call ("Lua/Main.lua:39:
  // boom (the same error 368 more times)"), the counts then cleared.
  std::vector<std::string> TakeRepeats();

  // The distinct errors seen after the launch (first or again), each with the times it
  // happened in all ("Lua/Main.lua:39: boom (369 times)").
  std::vector<std::string> AfterLaunch() const;
  bool AnyAfterLaunch() const;

 private:
  struct Seen {
    std::string first;        // the first line, as keyed
    std::size_t total = 0;    // every time it happened
    std::size_t unreported = 0;
    bool afterLaunch = false;
  };
  std::vector<Seen> seen_;  // in the order they first came
};

// text without an exception type name in front of a "file:line:" position.
std::string WithoutTypeName(const std::string& text);

}  // namespace tarn
