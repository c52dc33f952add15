// The game keys whose start-up checks for updates. The start-up
// (launcher/GameMain) skips the update check for every other key, and the
// packer warns about a project that has one: its players would never
// receive a release. One rule, here, for both.
#pragma once

#include <string_view>

namespace TarnCore {

inline constexpr std::string_view kUpdatedGameKeys[] = {"110_110_1_1", "210_210_1_1"};

inline bool IsUpdatedGameKey(std::string_view gameKey) {
  for (std::string_view key : kUpdatedGameKeys)
    if (gameKey == key) return true;
  return false;
}

}  // namespace TarnCore
