// The directory roots every file lookup starts from: the writable data
// directory and the read-only application content. Both are computed from the
// engine's facts on each call, so they follow the device the engine runs on.
#pragma once

#include <string>
#include <string_view>

namespace TarnCore {

class PathUtil {
 public:
  // The game's writable directory, ending with "/": on a phone the engine's
  // persistent data path + "/" + GameConst::GameName + "/".
  static std::string DataPath();
  // The packaged content, ending with "/": on Android "jar:file://" + the
  // package file + "!/assets/", a path only the package reader understands.
  static std::string AppContentPath();
  // Joins root and name with one "/" unless root already ends in one; a
  // rooted name stands alone, an empty root gives the name.
  static std::string Combine(const std::string& root, const std::string& name);
  // Whether a name that came from outside (a server's manifest) may be
  // joined under a directory: relative, "/"-separated segments none of
  // which is empty, "." or "..", and no backslash, NUL or other control
  // character. False with the reason in *why otherwise.
  static bool IsSafeRelativePath(std::string_view name, std::string* why);
};

}  // namespace TarnCore
