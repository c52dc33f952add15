// Device and DeviceUtil against the real libvantcore.so (device facts from
// the device folder's device.json), the machine's real network interfaces
// and the recording vibrator of the simulated phone.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <rapidjson/document.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>

#include "EngineTest.h"
#include "VantcoreControl.h"
#include "android/VibrateUtil.h"
#include "sdk/Device.h"
#include "sdk/DeviceUtil.h"
#include "sdk/SDKHelper.h"
#include "vantcore/vantcore_control.h"

namespace {

using TarnCore::Device;
using TarnCore::SDKHelper;

// Writes device facts into a JSON file, then asks for them through Device and DeviceUtil and
// compares the answers. The fixture points the library at the engine's device folder before each
// test, and the library's call counters show which native functions were reached. The file is read
// afresh for later questions, so a test can rewrite or delete it midway and expect new answers.
// Addresses are compared with what the operating system reports, and vibrations with the simulated
// vibrator's record.
class DeviceInfoTest : public tarn_test::EngineTest {
 protected:
  // Tests compare call counts that start from zero, so the library is reset first. The vibrator is
  // a process-wide singleton and is cleared too, or vibrations from an earlier test would be added
  // to the expected four.
  void SetUp() override {
    VCONTROL(vantcore_control_reset)();
    VCONTROL(vantcore_control_set_device_dir)(engine_->deviceDir().c_str());
    com::android::vibrate::VibrateUtil::GetInstance().Clear();
  }
  void TearDown() override { VCONTROL(vantcore_control_reset)(); }

  void WriteDeviceJson(const std::string& json) {
    // Truncating replaces the previous facts completely. The temporary stream closes at the end of
    // this statement, so the text is on disk before the next device call.
    std::ofstream(engine_->deviceDir() / "device.json", std::ios::binary | std::ios::trunc) << json;
  }
  int32_t Calls(const char* function) { return VCONTROL(vantcore_control_call_count)(function); }
};

TEST_F(DeviceInfoTest, ExpansionFilePathComesFromTheDeviceFolder) {
  const std::string dir = engine_->deviceDir().string();
  struct Case {
    std::string deviceJson;
    bool createMainObb;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {R"({"obbPath": "obb/expansion.obb"})", false, dir + "/obb/expansion.obb"},
      {R"({"obbPath": ""})", true, std::string()},
      {R"({})", true, dir + "/main.obb"},
      {R"({})", false, std::nullopt},
  };
  int calls = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deviceJson + (c.createMainObb ? " with main.obb" : ""));
    // Clears what an earlier case created; the last case would otherwise still find main.obb and
    // not answer nullopt.
    std::filesystem::remove(engine_->deviceDir() / "main.obb");
    if (c.createMainObb) std::ofstream(engine_->deviceDir() / "main.obb") << "zip";
    WriteDeviceJson(c.deviceJson);
    EXPECT_EQ(Device().GetObbPath(), c.expected);
    // The count grows by exactly one per question, so a path is neither cached nor asked for
    // twice.
    EXPECT_EQ(Calls("CDeviceGetObbPath"), ++calls);
  }
}

TEST_F(DeviceInfoTest, NativeAndEngineFactsAreAnsweredAsTheDeviceReportsThem) {
  WriteDeviceJson(R"({"model": "Pixel Test", "memoryMB": 3072, "notchWidth": 120, "notchHeight": 80,
                      "hasNotch": true, "appVersion": "2.3.4", "appBuild": 567, "udid": "abc123",
                      "operatingSystem": "Android OS 13 / API-33"})");
  Device device;
  EXPECT_EQ(device.GetDeviceType(), TarnCore::DeviceType::Android);
  EXPECT_EQ(device.GetDeviceModel(), "Pixel Test");
  EXPECT_EQ(device.GetDeviceRam(), 3072);
  EXPECT_EQ(device.GetUdid(), "abc123");
  EXPECT_EQ(device.GetDeviceSystem(), "Android OS 13 / API-33");
  EXPECT_TRUE(device.HasNotchInScreen());
  EXPECT_EQ(device.GetNotchWidth(), 120);
  EXPECT_EQ(device.GetNotchHeight(), 80);
  EXPECT_EQ(device.GetAppVersion(), "2.3.4");
  // The build is a number in the file but text in the answer, so 567 comes back as "567".
  EXPECT_EQ(device.GetAppBuild(), "567");
  // Must run before the second round of questions below, which raises some of these counts.
  for (const char* fn : {"CDeviceHasNotchInScreen", "CDeviceGetNotchWidth", "CDeviceGetNotchHeight",
                         "CDeviceGetAppVersion", "CDeviceGetAppBuild"})
    EXPECT_EQ(Calls(fn), 1) << fn;

  // The same questions on a device without the file answer the defaults.
  std::filesystem::remove(engine_->deviceDir() / "device.json");
  // The same Device object is asked again, showing that it kept nothing from the first round.
  EXPECT_FALSE(device.HasNotchInScreen());
  EXPECT_EQ(device.GetNotchWidth(), 0);
  EXPECT_EQ(device.GetDeviceRam(), 4096);
  EXPECT_EQ(device.GetUdid().size(), 32u);
  // The default identifier has to be stable: a second Device must give the same 32 characters, not
  // newly generated ones.
  EXPECT_EQ(device.GetUdid(), Device().GetUdid());
}

TEST_F(DeviceInfoTest, NetworkReachabilityAndLanguageFollowTheDevice) {
  struct Case {
    const char* network;
    bool available;
    bool wifi;
  };
  // Mobile is the case that separates the two questions: the network is available but is not wifi.
  for (const Case& c : {Case{"wifi", true, true}, Case{"mobile", true, false}, Case{"none", false, false}}) {
    WriteDeviceJson(std::string(R"({"systemLanguage": "ChineseSimplified", "network": ")") + c.network + "\"}");
    EXPECT_EQ(DeviceUtil::NetAvailable(), c.available) << c.network;
    EXPECT_EQ(DeviceUtil::IsWifi(), c.wifi) << c.network;
  }
  // Reads the file left by the last round, whose network is "none", so the language does not
  // depend on a connection.
  EXPECT_EQ(DeviceUtil::GetSystemLanguage(), "ChineseSimplified");
  EXPECT_EQ(DeviceUtil::DeviceType(), "Android");
}

// The IPv4 addresses of this machine's interfaces, asked of the kernel in a
// different way than the bridge asks (the socket ioctl, not getifaddrs).
std::set<std::string> KernelIPv4Addresses() {
  std::set<std::string> out;
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return out;
  std::vector<ifreq> requests(128);
  ifconf conf{};
  conf.ifc_len = static_cast<int>(requests.size() * sizeof(ifreq));
  conf.ifc_req = requests.data();
  if (ioctl(s, SIOCGIFCONF, &conf) == 0) {
    // The ioctl overwrites ifc_len with the number of bytes it filled, so the division gives the
    // entries returned and not the 128 offered.
    for (size_t i = 0; i < conf.ifc_len / sizeof(ifreq); ++i) {
      auto* in = reinterpret_cast<sockaddr_in*>(&requests[i].ifr_addr);
      char text[INET_ADDRSTRLEN];
      if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) out.insert(text);
    }
  }
  close(s);
  return out;
}

TEST_F(DeviceInfoTest, LocalAddressIsAnIPv4AddressOfThisMachine) {
  const std::set<std::string> kernel = KernelIPv4Addresses();
  const std::string ip = Device().GetIP();
  if (kernel.empty()) {
    EXPECT_EQ(ip, "");
  } else {
    // Membership is enough here, because the two ways of listing interfaces need not agree on an
    // order.
    EXPECT_TRUE(kernel.count(ip)) << ip << " is not an address of this machine";
  }
  in_addr parsed{};
  if (!ip.empty()) {
    EXPECT_EQ(inet_pton(AF_INET, ip.c_str(), &parsed), 1) << ip;
  }
  EXPECT_EQ(DeviceUtil::IpAddress(), ip);
}

// Feeds hand-made lists to the selection, so the result does not depend on the machine. Position
// alone decides: wifi wins when listed after mobile data and loses when listed before it. Within
// one interface the last address wins, and an interface without IPv4 leaves the earlier choice in
// place, so eth0 followed by ip6tnl0 still gives eth0's address.
TEST(DeviceAddressTest, TheLastIPv4AddressOfTheListedInterfacesWins) {
  auto iface = [](std::string name, std::vector<std::string> v4, size_t unicast) {
    NetworkInterfaceInfo i;
    i.name = name;
    i.ipv4Addresses = std::move(v4);
    i.unicastCount = unicast;
    return i;
  };
  struct Case {
    const char* what;
    std::vector<NetworkInterfaceInfo> interfaces;
    std::string expected;
  };
  const Case cases[] = {
      {"mobile data then local network",
       {iface("rmnet0", {"10.64.1.7"}, 1), iface("wlan0", {"192.168.1.20"}, 2)},
       "192.168.1.20"},
      {"local network then mobile data",
       {iface("wlan0", {"192.168.1.20"}, 1), iface("rmnet0", {"10.64.1.7"}, 1)},
       "10.64.1.7"},
      {"several addresses on one interface", {iface("eth0", {"172.16.0.2", "172.16.0.3"}, 2)}, "172.16.0.3"},
      {"an IPv6-only interface last", {iface("eth0", {"172.16.0.2"}, 1), iface("ip6tnl0", {}, 1)}, "172.16.0.2"},
      {"no IPv4 at all", {iface("lo6", {}, 1), iface("dummy0", {}, 0)}, ""},
      {"no interfaces", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DeviceUtil::LastIPv4Address(c.interfaces), c.expected) << c.what;
}

TEST_F(DeviceInfoTest, HardwareAddressIsTheLastInterfacesAndEveryInterfaceIsLogged) {
  const auto interfaces = DeviceUtil::NetworkInterfaces();
  // Stops the test here, since calling back() or front() on an empty list is undefined.
  ASSERT_FALSE(interfaces.empty());
  const std::string mac = DeviceUtil::MacAddress();

  // What the kernel shows for the same interface, colons taken out.
  std::string expected;
  std::ifstream("/sys/class/net/" + interfaces.back().name + "/address") >> expected;
  expected.erase(std::remove(expected.begin(), expected.end(), ':'), expected.end());
  // Brings the kernel's text to the bridge's form: a part such as "02:ab" becomes "02AB".
  std::transform(expected.begin(), expected.end(), expected.begin(), ::toupper);
  if (expected.find_first_not_of('0') == std::string::npos) expected.clear();  // loopback "00:00:..."
  std::string got = mac;
  // Both sides get the same treatment, so an all-zero address and an empty one count as equal.
  if (got.find_first_not_of('0') == std::string::npos) got.clear();
  EXPECT_EQ(got, expected) << interfaces.back().name;

  // One separator line of 48 dashes is expected per interface, although the interfaces were listed
  // once before as well.
  EXPECT_EQ(log_.Count(std::string(48, '-')), interfaces.size());
  EXPECT_TRUE(log_.Contains("Name = " + interfaces.front().name));
  EXPECT_TRUE(log_.Contains("Mac地址 = "));
}

TEST_F(DeviceInfoTest, EveryVibrationPlaysTheShortPatternOnceWhateverTheType) {
  auto& vibrator = com::android::vibrate::VibrateUtil::GetInstance();
  // Despite the name, 1 means vibration is on and 0 means it is off, as the end of this test
  // shows.
  EXPECT_EQ(Device::GetVibrateOff(), 1);
  for (int32_t type : {0, 1, 7, -3}) Device::SetDeviceVibrate(type);
  const auto vibrations = vibrator.Vibrations();
  ASSERT_EQ(vibrations.size(), 4u);
  for (const auto& v : vibrations) {
    // On Android a pattern starts with a wait, so this is no delay followed by 20 ms of vibration,
    // and a repeat of -1 plays it once. Four calls make the 80 ms total checked below.
    EXPECT_EQ(v.pattern, (std::vector<int64_t>{0, 20}));
    EXPECT_EQ(v.repeat, -1);
  }
  EXPECT_EQ(vibrator.TotalVibrationMs(), 80);

  // Switched off, nothing reaches the vibrator.
  Device::_vibrateOff = 0;
  Device::SetDeviceVibrate(1);
  // The switch is static, so it is restored for tests that run later in the same process.
  Device::_vibrateOff = 1;
  EXPECT_EQ(vibrator.Vibrations().size(), 4u);
}

// The expectation is chosen at compile time from the compiler's own macro for 64-bit longs and
// pointers, independently of how Device decides.
TEST(DeviceWordSizeTest, A64BitProcessIsAndroid64bit) {
#if defined(__LP64__)
  EXPECT_TRUE(Device::IsAndroid64bit());
#else
  EXPECT_FALSE(Device::IsAndroid64bit());
#endif
}

}  // namespace
