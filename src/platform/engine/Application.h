// Facts of the running application on the simulated device: the platform, the
// frame-rate request, the data paths, quitting, the low-memory notice and
// the URL opener.
//
// The device folder is laid out like an Android install: the package is
// <device>/base.apk, the persistent data path <device>/files, and the
// streaming-assets path points inside the package ("jar:file://...!/assets").
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace engine {

enum class RuntimePlatform { Android, IPhonePlayer, LinuxPlayer, LinuxEditor };

class Application {
 public:
  static RuntimePlatform Platform();
  static bool IsMobilePlatform();
  static bool IsEditor();
  static int TargetFrameRate();  // -1: the platform default
  static void SetTargetFrameRate(int fps);

  static std::string PersistentDataPath();
  static std::string DataPath();
  static std::string StreamingAssetsPath();
  static std::string TemporaryCachePath();

  // Asks the host to stop after this frame; the host then calls Engine::Quit.
  static void Quit();
  static bool QuitRequested();

  static int AddLowMemoryListener(std::function<void()> listener);
  static void RemoveLowMemoryListener(int id);

  // Hands an address to the system's URL opener (a browser, the store).
  // The simulated device opens nothing: it records the address, in order,
  // and tells the listener, so a test or the simulator can show it.
  static void OpenURL(const std::string& url);
  static const std::vector<std::string>& OpenedURLs();
  static void SetOpenURLListener(std::function<void(const std::string& url)> listener);
};

}  // namespace engine
