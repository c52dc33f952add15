// Device: engine facts from the platform's system information, native facts
// from vantcore, the local address from the interface list, the vibration
// from the platform class.
#include "sdk/Device.h"

#include "android/SystemInfo.h"
#include "android/VibrateUtil.h"
#include "sdk/DeviceUtil.h"
#include "sdk/SDKHelper.h"
#include "vantcore/vantcore.h"

namespace TarnCore {

DeviceType Device::GetDeviceType() const { return DeviceType::Android; }
std::string Device::GetDeviceModel() const { return android::SystemInfo::DeviceModel(); }
std::string Device::GetDeviceSystem() const { return android::SystemInfo::OperatingSystem(); }
int32_t Device::GetDeviceRam() const { return android::SystemInfo::SystemMemorySize(); }
std::string Device::GetUdid() const { return android::SystemInfo::DeviceUniqueIdentifier(); }

std::string Device::GetIP() const { return DeviceUtil::LastIPv4Address(DeviceUtil::NetworkInterfaces()); }

// The one native answer that is a bool rather than a yes/no int: any
// non-zero value is yes.
bool Device::HasNotchInScreen() const { return VANTCORE_CALL(CDeviceHasNotchInScreen) != 0; }

int32_t Device::GetNotchWidth() const { return VANTCORE_CALL(CDeviceGetNotchWidth); }

int32_t Device::GetNotchHeight() const { return VANTCORE_CALL(CDeviceGetNotchHeight); }

std::optional<std::string> Device::GetAppVersion() const {
  return SDKHelper::TakeText(VANTCORE_CALL(CDeviceGetAppVersion));
}

std::optional<std::string> Device::GetAppBuild() const {
  return SDKHelper::TakeText(VANTCORE_CALL(CDeviceGetAppBuild));
}

std::optional<std::string> Device::GetObbPath() const { return SDKHelper::TakeText(VANTCORE_CALL(CDeviceGetObbPath)); }

bool Device::IsAndroid64bit() { return sizeof(void*) == 8; }

int32_t Device::GetVibrateOff() { return _vibrateOff; }

void Device::SetDeviceVibrate(int32_t /*type*/) {
  if (_vibrateOff == 0) return;
  com::android::vibrate::VibrateUtil::GetInstance().SetVibrator(std::vector<int64_t>(ls.begin(), ls.end()), -1);
}

}  // namespace TarnCore
