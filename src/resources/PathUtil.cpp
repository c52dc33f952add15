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

}  // namespace TarnCore
