/*
 * Folds repeated script errors into counts. Take keys each text by its first line in seen_: a new
 * one comes back whole for printing, a known one only raises its counters. TakeRepeats drains the
 * unreported counter, while the after-launch queries change nothing.
 */
#include "tarn/ScriptErrors.h"

#include <cctype>

namespace tarn {

namespace {

constexpr std::size_t kMaxDistinct = 1000;  // a game making new messages every frame stays bounded

// Whether text begins with "<file>:<digits>:", the position Lua gives.
bool StartsWithPosition(const std::string& text) {
  const std::size_t colon = text.find(':');
  // npos is the largest value, so text without a space or newline passes the last test.
  if (colon == 0 || colon == std::string::npos || text.find_first_of(" \n") < colon) return false;
  std::size_t at = colon + 1;
  const std::size_t digits = at;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  return at > digits && at < text.size() && text[at] == ':';
}

std::string Times(std::size_t n) { return n == 1 ? "once" : std::to_string(n) + " times"; }

}  // namespace

std::string WithoutTypeName(const std::string& text) {
  // "luabind.LuaException: Lua/Main.lua:39: boom": a type name is one word
  // ending in ": ", and what follows it is a script position.
  const std::size_t sep = text.find(": ");
  if (sep == std::string::npos || text.find_first_of(" \n") < sep) return text;
  std::string rest = text.substr(sep + 2);
  // "Lua/Main.lua:39: boom" splits after 39; "boom" holds no position, so the text stays whole.
  return StartsWithPosition(rest) ? rest : text;
}

std::string ScriptErrors::Take(const std::string& text, bool afterLaunch) {
  std::string shown = WithoutTypeName(text);
  const std::string first = shown.substr(0, shown.find('\n'));
  for (auto& s : seen_) {
    if (s.first != first) continue;
    ++s.total;
    ++s.unreported;
    // Once set, the flag stays, even if a later call passes false.
    s.afterLaunch = s.afterLaunch || afterLaunch;
    return {};
  }
  // unreported starts at 0 because the caller prints this occurrence itself. With the list full, a
  // new message is returned without being counted.
  if (seen_.size() < kMaxDistinct) seen_.push_back({first, 1, 0, afterLaunch});
  return shown;
}

std::vector<std::string> ScriptErrors::TakeRepeats() {
  std::vector<std::string> lines;
  for (auto& s : seen_) {
    if (s.unreported == 0) continue;
    lines.push_back(s.first + " (the same error " + (s.unreported == 1 ? "once more" : std::to_string(s.unreported) + " more times") + ")");
    // total is left alone, since AfterLaunch reports it.
    s.unreported = 0;
  }
  return lines;
}

std::vector<std::string> ScriptErrors::AfterLaunch() const {
  std::vector<std::string> lines;
  for (const auto& s : seen_)
    if (s.afterLaunch) lines.push_back(s.first + " (" + Times(s.total) + ")");
  return lines;
}

bool ScriptErrors::AnyAfterLaunch() const {
  for (const auto& s : seen_)
    if (s.afterLaunch) return true;
  return false;
}

}  // namespace tarn
