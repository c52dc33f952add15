// System information of the simulated phone, from device.json (see
// SystemInfo.h for the keys and defaults).
#include "android/SystemInfo.h"

#include <rapidjson/document.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/Engine.h"
#include "engine/Json.h"

namespace android {
namespace {

namespace fs = std::filesystem;

// An empty path means there is no device folder. ReadDeviceFile checks for it, so a device.json in
// the working directory is not picked up by accident.
fs::path DeviceDir() {
  if (engine::Engine::HasCurrent()) return engine::Engine::Current().deviceDir();
  const char* env = std::getenv("TARN_DEVICE_DIR");
  return env ? fs::path(env) : fs::path();
}

// The parsed device.json, or an empty object when it is missing or broken.
rapidjson::Document ReadDeviceFile(const fs::path& dir) {
  rapidjson::Document doc;
  // Set before the early returns because callers go straight to FindMember, which needs an object;
  // a new Document holds null.
  doc.SetObject();
  if (dir.empty()) return doc;
  std::ifstream in(dir / "device.json", std::ios::binary);
  if (!in.is_open()) return doc;
  std::stringstream text;
  text << in.rdbuf();
  rapidjson::Document parsed;
  const std::string json = text.str();
  // ParseJson answers an empty string on success. Parsing into a second document keeps doc an
  // empty object when the text is broken or its root is, say, an array.
  if (engine::ParseJson(parsed, json.data(), json.size()).empty() && parsed.IsObject()) doc.Swap(parsed);
  return doc;
}

std::string StringFact(const char* key, const std::string& fallback) {
  rapidjson::Document doc = ReadDeviceFile(DeviceDir());
  auto it = doc.FindMember(key);
  // A value of another type, such as a number, gives the fallback; an empty string in the file is
  // kept as the answer.
  return it != doc.MemberEnd() && it->value.IsString() ? std::string(it->value.GetString()) : fallback;
}

// FNV-1a, so the same device folder gives the same id in every run.
uint64_t Fnv1a(const std::string& text, uint64_t seed) {
  uint64_t hash = seed;
  // Unsigned, so bytes from 0x80 up are not sign-extended into the high bits of the hash.
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

std::string SystemInfo::DeviceModel() { return StringFact("model", "Tarn Simulated Phone"); }

std::string SystemInfo::OperatingSystem() {
  return StringFact("operatingSystem", "Android OS 12 / API-31 (arm64-v8a)");
}

int32_t SystemInfo::SystemMemorySize() {
  rapidjson::Document doc = ReadDeviceFile(DeviceDir());
  auto it = doc.FindMember("memoryMB");
  // IsInt turns away 4096.0 and numbers beyond 32 bits, which answer 4096 as negative ones do; 0
  // is accepted.
  return it != doc.MemberEnd() && it->value.IsInt() && it->value.GetInt() >= 0 ? it->value.GetInt() : 4096;
}

std::string SystemInfo::DeviceUniqueIdentifier() {
  fs::path dir = DeviceDir();
  std::string fallback;
  {
    // Normalised as text only, so "a/./b" and "a/b" share an id, while a relative and an absolute
    // path to one folder do not.
    std::string where = dir.lexically_normal().string();
    // Two zero-padded 16-digit halves and the terminator. The halves differ by seed; with no
    // folder the text is empty and they are the seeds themselves.
    char digits[33];
    std::snprintf(digits, sizeof digits, "%016llx%016llx",
                  static_cast<unsigned long long>(Fnv1a(where, 14695981039346656037ull)),
                  static_cast<unsigned long long>(Fnv1a(where, 1469598103934665603ull)));
    fallback = digits;
  }
  return StringFact("udid", fallback);
}

NetworkReachability SystemInfo::InternetReachability() {
  std::string network = StringFact("network", "wifi");
  if (network == "none") return NetworkReachability::NotReachable;
  if (network == "mobile") return NetworkReachability::ReachableViaCarrierDataNetwork;
  // Any other text lands here, "None" included, since the comparisons are case-sensitive.
  return NetworkReachability::ReachableViaLocalAreaNetwork;
}

std::string SystemInfo::SystemLanguage() { return StringFact("systemLanguage", "English"); }

}  // namespace android
