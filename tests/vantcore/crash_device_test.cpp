// Crash reports recorded with the identity current at the time, from any
// thread, and device facts read from device.json with their defaults.
#include <cstdlib>

#include "VantcoreTestSupport.h"

namespace vantcore_test {
namespace {

// Covers two independent services. The crash tests file reports and compare the JSON state, where
// each report carries the user and tag that were set when it was filed. The device tests write
// device.json into temporary folders, point the library at one through
// vantcore_control_set_device_dir or TARN_DEVICE_DIR, and ask the getters. A folder set by the
// control function wins over the environment until null or a reset removes it.
class CrashReportTest : public VantcoreTest {};

TEST_F(CrashReportTest, ReportsKeepTheIdentityOfTheirTime) {
  VC(CBugReportPrepare)();
  // Filed before any identity is set, so its userId and tag must stay null even though both are
  // set right afterwards.
  VC(CBugReportReportExceptionWithCategory)(4, "NullReferenceException", "boom", "a.b()\n", "", 0);
  VC(CBugReportSetUserIdentifier)("user-9");
  VC(CBugReportSetUserValue)("server", "eu-1");
  VC(CBugReportSetTag)(12);
  // Asking to terminate is recorded; the process carries on (this test
  // getting to its assertions is the proof).
  VC(CBugReportReportExceptionWithCategory)(4, "LuaException", "bad arg", nullptr, "extra", 1);
  rapidjson::Document state = Parse(VC(vantcore_control_crash_state)());
  EXPECT_TRUE(state["prepared"].GetBool());
  // User values are kept once for the whole state and are not copied into the reports.
  EXPECT_EQ(Compact(state["userValues"]), R"({"server":"eu-1"})");
  // A null call stack and an empty extra text are kept apart: null against "".
  EXPECT_EQ(Compact(state["reports"]),
            R"([{"category":4,"name":"NullReferenceException","reason":"boom","callStack":"a.b()\n",)"
            R"("extraInfo":"","terminate":false,"userId":null,"tag":null},)"
            R"({"category":4,"name":"LuaException","reason":"bad arg","callStack":null,)"
            R"("extraInfo":"extra","terminate":true,"userId":"user-9","tag":12}])");
}

TEST_F(CrashReportTest, ReportsFromManyThreadsAreAllKept) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value; a reference would see the loop variable change or
    // disappear while the thread runs.
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) {
        std::string name = "E" + std::to_string(t) + "-" + std::to_string(i);
        VC(CBugReportReportExceptionWithCategory)(4, name.c_str(), "r", "s", "", 0);
      }
    });
  }
  // All reports must be filed before the state is read.
  for (std::thread& thread : threads) thread.join();
  rapidjson::Document state = Parse(VC(vantcore_control_crash_state)());
  // Four threads with 50 reports each. Only the number is checked, because the order between
  // threads is not fixed.
  EXPECT_EQ(state["reports"].Size(), 200u);
}

// One device folder and what the library must answer about it. "$DIR" in an
// expected path stands for the device folder.
struct DeviceCase {
  // Also the name of the case's folder, so it must be unique and usable as a path component.
  const char* name;
  std::optional<std::string> deviceJson;  // absent: no device.json
  bool withObbFile;                       // <device>/main.obb exists
  // 1 only when device.json holds a JSON object; a missing file, broken JSON and an array give 0.
  // The folder is in use even then, as the expansion file found without a device.json shows.
  int32_t loaded;                         // vantcore_control_set_device_dir's answer
  // Without a boolean hasNotch, the width decides: 80 by 0 has a notch, while -5 by 20 has none.
  int32_t hasNotch;
  // Sizes that are negative or not whole numbers count as 0: -5, "80" and 30.5 all do.
  int32_t notchWidth;
  int32_t notchHeight;
  const char* appVersion;
  // A number is accepted here, so 42 becomes "42", whereas a numeric appVersion falls back to
  // "1.0.0".
  const char* appBuild;
  // A path in device.json comes first, and a relative one is resolved against the folder and
  // tidied: obb/../obb/main.obb becomes $DIR/obb/main.obb. Without one, main.obb in the folder is
  // used. An empty text is an answer of its own and hides a main.obb that exists.
  std::optional<std::string> obbPath;
};

const DeviceCase kDeviceCases[] = {
    {"no device.json", std::nullopt, false, 0, 0, 0, 0, "1.0.0", "1", std::nullopt},
    {"no device.json but an expansion file", std::nullopt, true, 0, 0, 0, 0, "1.0.0", "1", "$DIR/main.obb"},
    {"malformed", "{ \"notchWidth\": 80,", false, 0, 0, 0, 0, "1.0.0", "1", std::nullopt},
    {"not an object", "[1, 2]", false, 0, 0, 0, 0, "1.0.0", "1", std::nullopt},
    {"every key",
     R"({"model":"P9","memoryMB":8192,"notchWidth":80,"notchHeight":30,"appVersion":"2.3.4","appBuild":"567",)"
     R"("obbPath":"/sdcard/obb/main.7.obb"})",
     true, 1, 1, 80, 30, "2.3.4", "567", "/sdcard/obb/main.7.obb"},
    {"notch sizes without a notch", R"({"notchWidth":80,"notchHeight":30,"hasNotch":false})", false, 1, 0, 80, 30,
     "1.0.0", "1", std::nullopt},
    {"a notch of width only", R"({"notchWidth":80})", false, 1, 0, 80, 0, "1.0.0", "1", std::nullopt},
    {"wrong types", R"({"notchWidth":"80","notchHeight":30.5,"appVersion":2,"appBuild":42,"hasNotch":"yes"})", false,
     1, 0, 0, 0, "1.0.0", "42", std::nullopt},
    {"negative sizes", R"({"notchWidth":-5,"notchHeight":20})", false, 1, 0, 0, 20, "1.0.0", "1", std::nullopt},
    {"relative expansion file", R"({"obbPath":"obb/../obb/main.obb"})", false, 1, 0, 0, 0, "1.0.0", "1",
     "$DIR/obb/main.obb"},
    {"explicitly no expansion file", R"({"obbPath":""})", true, 1, 0, 0, 0, "1.0.0", "1", ""},
    {"expansion file found beside", R"({"appVersion":"3.0"})", true, 1, 0, 0, 0, "3.0", "1", "$DIR/main.obb"},
};

class DeviceTest : public VantcoreTest {};

TEST_F(DeviceTest, FactsComeFromDeviceJsonOrDefaults) {
  for (const DeviceCase& c : kDeviceCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path dir = TempDir() / c.name;
    // The case with neither file still needs its folder to exist.
    std::filesystem::create_directories(dir);
    if (c.deviceJson) WriteFile(dir / "device.json", *c.deviceJson);
    if (c.withObbFile) WriteFile(dir / "main.obb", "PK");
    // There is no reset between cases, so each call must fully replace the facts of the case
    // before.
    EXPECT_EQ(VC(vantcore_control_set_device_dir)(dir.c_str()), c.loaded);
    EXPECT_EQ(VC(CDeviceHasNotchInScreen)(), c.hasNotch);
    EXPECT_EQ(VC(CDeviceGetNotchWidth)(), c.notchWidth);
    EXPECT_EQ(VC(CDeviceGetNotchHeight)(), c.notchHeight);
    EXPECT_EQ(Take(VC(CDeviceGetAppVersion)()), c.appVersion);
    EXPECT_EQ(Take(VC(CDeviceGetAppBuild)()), c.appBuild);
    std::optional<std::string> obb = c.obbPath;
    // Replaces only a leading "$DIR", whose length is the 4 cut off: "$DIR/main.obb" becomes the
    // folder followed by "/main.obb". An absolute path such as /sdcard/obb/main.7.obb stays as it
    // is.
    if (obb && obb->rfind("$DIR", 0) == 0) obb = dir.string() + obb->substr(4);
    EXPECT_EQ(Take(VC(CDeviceGetObbPath)()), obb);
  }
}

// Holds only while TARN_DEVICE_DIR names no folder; otherwise the facts would come from there and
// source would not be null.
TEST_F(DeviceTest, NoDeviceFolderAnswersDefaults) {
  rapidjson::Document facts = Parse(VC(vantcore_control_device_facts)());
  EXPECT_EQ(Compact(facts),
            R"({"model":"Tarn Simulated Phone","memoryMB":4096,"notchWidth":0,"notchHeight":0,"hasNotch":false,)"
            R"("appVersion":"1.0.0","appBuild":"1","obbPath":null,"source":null})");
  EXPECT_EQ(VC(CDeviceGetObbPath)(), nullptr);
}

TEST_F(DeviceTest, TheFolderComesFromTheEnvironmentUnlessSetAndIsReadEveryTime) {
  std::filesystem::path fromEnv = TempDir() / "env";
  std::filesystem::path fromControl = TempDir() / "control";
  WriteFile(fromEnv / "device.json", R"({"appVersion":"env","model":"EnvPhone","memoryMB":2048})");
  WriteFile(fromControl / "device.json", R"({"appVersion":"control"})");
  // The last argument makes setenv replace a value that is already there.
  setenv("TARN_DEVICE_DIR", fromEnv.c_str(), 1);
  EXPECT_EQ(Take(VC(CDeviceGetAppVersion)()), "env");
  rapidjson::Document facts = Parse(VC(vantcore_control_device_facts)());
  EXPECT_STREQ(facts["model"].GetString(), "EnvPhone");
  EXPECT_EQ(facts["memoryMB"].GetInt(), 2048);
  // The source is the full path of the file that was read, not just its folder.
  EXPECT_EQ(facts["source"].GetString(), (fromEnv / "device.json").string());

  ASSERT_EQ(VC(vantcore_control_set_device_dir)(fromControl.c_str()), 1);
  EXPECT_EQ(Take(VC(CDeviceGetAppVersion)()), "control");
  // No control call follows the rewrite, so the new version can appear only if the getter reads
  // the file again.
  WriteFile(fromControl / "device.json", R"({"appVersion":"rewritten"})");
  EXPECT_EQ(Take(VC(CDeviceGetAppVersion)()), "rewritten");

  ASSERT_EQ(VC(vantcore_control_set_device_dir)(nullptr), 1);  // back to the environment
  EXPECT_EQ(Take(VC(CDeviceGetAppVersion)()), "env");
  VC(vantcore_control_reset)();  // so does a reset
  // Sets the folder once more, because the null above had already removed it and the reset before
  // this line had nothing left to undo.
  ASSERT_EQ(VC(vantcore_control_set_device_dir)(fromControl.c_str()), 1);
  VC(vantcore_control_reset)();
  // The reset forgets the folder that was set but leaves the environment variable in force.
  EXPECT_EQ(Take(VC(CDeviceGetAppVersion)()), "env");
}

}  // namespace
}  // namespace vantcore_test
