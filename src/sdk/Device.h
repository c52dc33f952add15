// Device: the scripts' and the framework's questions about the phone and the
// installed application. Engine facts (model, system, memory, unique id) come
// from the platform's system information, notch sizes, application version
// and the expansion file from the native library vantcore, the local address
// from the system's network interfaces, and the vibration from the platform
// class com.android.vibrate.VibrateUtil.
//
// The registry (SDKCenter::GetDevice) keeps the one object the framework
// uses; the object holds no state, so a script that constructs its own asks
// the same questions of the same sources.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace TarnCore {

enum class DeviceType : int32_t {
  None = 0,
  iPhone = 1,
  iPad = 2,
  iTouch = 3,
  Mac = 4,
  Android = 5,
  Windows = 6,
  AndroidTV = 7,
  WP = 8,
};

class Device {
 public:
  static constexpr const char* VANTCoreDLL = "vantcore";

  // Vibration happens only while this is not 0; nothing in the framework
  // changes it, so every SetDeviceVibrate vibrates.
  static inline int32_t _vibrateOff = 1;
  // Milliseconds: wait 0, vibrate 20.
  static inline std::array<int64_t, 2> ls = {0, 20};

  DeviceType GetDeviceType() const;
  std::string GetDeviceModel() const;
  std::string GetDeviceSystem() const;
  int32_t GetDeviceRam() const;
  std::string GetUdid() const;
  // The dotted text of the last IPv4 unicast address over all interfaces in
  // the system's order, or "" when there is none. Throws std::system_error
  // when the interfaces cannot be listed.
  std::string GetIP() const;

  // Native answers, passed on as the library gives them. A native function
  // the library does not export throws an error that names it.
  bool HasNotchInScreen() const;
  int32_t GetNotchWidth() const;
  int32_t GetNotchHeight() const;
  std::optional<std::string> GetAppVersion() const;
  std::optional<std::string> GetAppBuild() const;
  // Full path of the expansion file; absent or empty when there is none.
  std::optional<std::string> GetObbPath() const;

  static bool IsAndroid64bit();
  static int32_t GetVibrateOff();
  // One short vibration (the pattern ls, played once) unless _vibrateOff is
  // 0. The type does not change the pattern.
  static void SetDeviceVibrate(int32_t type);
};

}  // namespace TarnCore
