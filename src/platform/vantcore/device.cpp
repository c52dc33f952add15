// Device facts of the simulated phone, read from <device folder>/device.json.
// The file is read again for every question: it is small, questions are rare,
// and a test can rewrite it between two calls without telling the library.
// Whatever is missing or malformed answers a default, so a device folder
// without device.json (or no device folder at all) still boots.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <rapidjson/document.h>

#include "internal.h"
#include "vantcore_control.h"

namespace vantcore {
namespace {

namespace fs = std::filesystem;

struct DeviceState {
  Text dir;  // set by vantcore_control_set_device_dir; else the environment
};

DeviceState& State() {
  static DeviceState state;
  return state;
}

struct DeviceFacts {
  std::string model = "Tarn Simulated Phone";
  int32_t memoryMB = 4096;
  int32_t notchWidth = 0;
  int32_t notchHeight = 0;
  bool hasNotch = false;
  std::string appVersion = "1.0.0";
  std::string appBuild = "1";
  Text obbPath;
  Text source;
};

Text DeviceDir() {
  if (State().dir) return State().dir;
  const char* env = std::getenv("TARN_DEVICE_DIR");
  return IsEmpty(env) ? std::nullopt : Text(env);
}

// The expansion file is answered as a full path, also when the device folder
// was given relative to the working directory.
std::string FullPath(const fs::path& path) {
  std::error_code error;
  fs::path full = fs::absolute(path, error);
  return (error ? path : full).lexically_normal().string();
}

// Sizes and amounts: a negative number is as good as none.
void ReadCount(const rapidjson::Value& root, const char* key, int32_t& out) {
  auto it = root.FindMember(key);
  if (it != root.MemberEnd() && it->value.IsInt() && it->value.GetInt() >= 0) out = it->value.GetInt();
}

void ReadString(const rapidjson::Value& root, const char* key, std::string& out) {
  auto it = root.FindMember(key);
  if (it != root.MemberEnd() && it->value.IsString()) out = it->value.GetString();
}

// Caller holds StateLock() (for the folder setting).
DeviceFacts ReadFacts() {
  DeviceFacts facts;
  Text dir = DeviceDir();
  bool hasNotchGiven = false;
  bool obbGiven = false;
  if (dir) {
    fs::path file = fs::path(*dir) / "device.json";
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    if (in.is_open()) text << in.rdbuf();
    rapidjson::Document doc;
    // Iterative: a broken file nested a million deep must not run the
    // parser down the stack (only top-level members are read).
    if (in.is_open() && !doc.Parse<rapidjson::kParseIterativeFlag>(text.str().c_str()).HasParseError() &&
        doc.IsObject()) {
      facts.source = file.string();
      ReadString(doc, "model", facts.model);
      ReadCount(doc, "memoryMB", facts.memoryMB);
      ReadCount(doc, "notchWidth", facts.notchWidth);
      ReadCount(doc, "notchHeight", facts.notchHeight);
      ReadString(doc, "appVersion", facts.appVersion);
      auto build = doc.FindMember("appBuild");
      if (build != doc.MemberEnd() && build->value.IsString()) facts.appBuild = build->value.GetString();
      if (build != doc.MemberEnd() && build->value.IsInt64()) facts.appBuild = std::to_string(build->value.GetInt64());
      auto notch = doc.FindMember("hasNotch");
      if (notch != doc.MemberEnd() && notch->value.IsBool()) {
        facts.hasNotch = notch->value.GetBool();
        hasNotchGiven = true;
      }
      auto obb = doc.FindMember("obbPath");
      if (obb != doc.MemberEnd() && obb->value.IsString()) {
        obbGiven = true;
        std::string path = obb->value.GetString();
        // "" is how a device says it has no expansion file, passed on as is.
        facts.obbPath = path.empty() ? path : FullPath(fs::path(*dir) / path);
      }
    }
  }
  if (!hasNotchGiven) facts.hasNotch = facts.notchWidth > 0 && facts.notchHeight > 0;
  if (!obbGiven && dir) {
    std::error_code error;
    fs::path obb = fs::path(*dir) / "main.obb";
    if (fs::is_regular_file(obb, error)) facts.obbPath = FullPath(obb);
  }
  return facts;
}

DeviceFacts Facts(const char* function) {
  Guard guard(StateLock());
  Journal(function);
  return ReadFacts();
}

}  // namespace

void DeviceReset() { State() = DeviceState{}; }

}  // namespace vantcore

using namespace vantcore;

extern "C" {

VANTCORE_API int32_t CDeviceHasNotchInScreen(void) { return Facts("CDeviceHasNotchInScreen").hasNotch ? 1 : 0; }
VANTCORE_API int32_t CDeviceGetNotchWidth(void) { return Facts("CDeviceGetNotchWidth").notchWidth; }
VANTCORE_API int32_t CDeviceGetNotchHeight(void) { return Facts("CDeviceGetNotchHeight").notchHeight; }
VANTCORE_API char* CDeviceGetAppVersion(void) { return GiveText(Facts("CDeviceGetAppVersion").appVersion); }
VANTCORE_API char* CDeviceGetAppBuild(void) { return GiveText(Facts("CDeviceGetAppBuild").appBuild); }
VANTCORE_API char* CDeviceGetObbPath(void) { return GiveText(Facts("CDeviceGetObbPath").obbPath); }

VANTCORE_API int32_t vantcore_control_set_device_dir(const char* dir) {
  Guard guard(StateLock());
  State().dir = CopyText(dir);
  return ReadFacts().source ? 1 : 0;
}

VANTCORE_API char* vantcore_control_device_facts(void) {
  return GiveJson([](Json& json) {
    DeviceFacts facts = ReadFacts();
    json.StartObject();
    json.Key("model");
    json.String(facts.model.c_str());
    json.Key("memoryMB");
    json.Int(facts.memoryMB);
    json.Key("notchWidth");
    json.Int(facts.notchWidth);
    json.Key("notchHeight");
    json.Int(facts.notchHeight);
    json.Key("hasNotch");
    json.Bool(facts.hasNotch);
    json.Key("appVersion");
    json.String(facts.appVersion.c_str());
    json.Key("appBuild");
    json.String(facts.appBuild.c_str());
    json.Key("obbPath");
    Put(json, facts.obbPath);
    json.Key("source");
    Put(json, facts.source);
    json.EndObject();
  });
}

}  // extern "C"
