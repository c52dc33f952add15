// PathUtil: the data directory and the application content directory of the
// platform the engine reports.
#include "resources/PathUtil.h"

#include <filesystem>

#include "core/GameConst.h"
#include "engine/Application.h"

namespace TarnCore {

using engine::Application;
using engine::RuntimePlatform;

std::string PathUtil::DataPath() {
  const std::string& game = TarnGame::GameConst::GameName;
  if (Application::IsMobilePlatform()) return Application::PersistentDataPath() + "/" + game + "/";
  // A desktop host of this engine has no editor data folder or drive "c:" to
  // fall back on; its persistent data path is the one writable place it has.
  std::string path = Application::PersistentDataPath() + "/" + game + "/";
  std::error_code ignored;
  std::filesystem::create_directories(path, ignored);
  return path;
}

std::string PathUtil::AppContentPath() {
  switch (Application::Platform()) {
    case RuntimePlatform::IPhonePlayer:
      return Application::DataPath() + "/Raw/";
    case RuntimePlatform::Android:
      return "jar:file://" + Application::DataPath() + "!/assets/";
    default:
      return Application::DataPath() + "/StreamingAssets/";
  }
}

std::string PathUtil::Combine(const std::string& root, const std::string& name) {
  if (root.empty() || (!name.empty() && name.front() == '/')) return name;
  if (root.back() == '/') return root + name;
  return root + "/" + name;
}

bool PathUtil::IsSafeRelativePath(std::string_view name, std::string* why) {
  auto refuse = [why](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  if (name.empty()) return refuse("it is empty");
  if (name.front() == '/') return refuse("it is absolute");
  for (unsigned char c : name) {
    if (c == '\\') return refuse("it holds a backslash");
    if (c < 0x20 || c == 0x7f) return refuse("it holds a NUL or control character");
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t end = name.find('/', start);
    std::string_view segment = name.substr(start, end == std::string_view::npos ? end : end - start);
    if (segment.empty()) return refuse("it has an empty segment");
    if (segment == "." || segment == "..") return refuse("it has a \".\" or \"..\" segment");
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace TarnCore
