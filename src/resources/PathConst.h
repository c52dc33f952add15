// The fixed names the resource code agrees on with the build tool and the
// hot-update server: the prefix of every resource name in the bundle
// configuration and the three JSON files.
#pragma once

#include <string>

namespace TarnCore {

struct PathConst {
  static inline const std::string AB_DIR_WITH_ASSETS = "Assets/RunResource/Assetbundle";
  static inline const std::string APP_INFO_FILE_NAME = "appinfo.json";
  static inline const std::string ASSET_INFO_FILE_NAME = "assetinfo.json";
  static inline const std::string GAME_CONFIG_FILE_NAME = "gameconfig.json";
};

}  // namespace TarnCore
