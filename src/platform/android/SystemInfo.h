// The phone's system information as the engine reports it on Android: device
// model, operating system, memory, a unique id, network reachability and the
// system language. On the simulated phone the facts come from the device
// folder's device.json (the same file the native library answers its device
// facts from), read again for every question so a test or `tarn run` can
// change the device between two questions. Missing or malformed keys answer
// the defaults below, so a device without device.json still boots.
//
//   key               type     default
//   "model"           string   "Tarn Simulated Phone"
//   "memoryMB"        integer  4096
//   "operatingSystem" string   "Android OS 12 / API-31 (arm64-v8a)"
//   "udid"            string   32 hex digits derived from the device folder's path
//   "network"         string   "wifi"; also "mobile" (carrier data) or "none"
//   "systemLanguage"  string   "English"
//
// The device folder is the current engine's; without an engine, the
// environment variable TARN_DEVICE_DIR; without that, none (defaults).
#pragma once

#include <cstdint>
#include <string>

namespace android {

enum class NetworkReachability { NotReachable, ReachableViaCarrierDataNetwork, ReachableViaLocalAreaNetwork };

class SystemInfo {
 public:
  static std::string DeviceModel();
  static std::string OperatingSystem();
  static int32_t SystemMemorySize();  // megabytes
  static std::string DeviceUniqueIdentifier();
  static NetworkReachability InternetReachability();
  static std::string SystemLanguage();
};

}  // namespace android
