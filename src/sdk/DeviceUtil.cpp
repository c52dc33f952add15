// DeviceUtil and the network interface list, from getifaddrs. The list keeps
// one entry per interface name in the order the system first names it, so
// "the last interface" means the same here as in the system's own listing.
#include "sdk/DeviceUtil.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "android/SystemInfo.h"
#include "core/LogUtil.h"
#include "sdk/Device.h"

namespace {

// Turns the flat list from getifaddrs, which names an interface again for each of its addresses,
// into one record per interface, then answers questions from those records. LastIPv4Address works
// on a list passed in, so it needs no system call, while MacAddress fetches a fresh list. The
// other facts come from the platform's system information, partly through a temporary Device,
// whose GetIP leads back to the two list functions here. Nothing is cached, so answers can change
// between calls.
const char* TypeName(unsigned short hardwareType, unsigned int flags) {
  if (flags & IFF_LOOPBACK) return "Loopback";
  switch (hardwareType) {
    case ARPHRD_ETHER: return "Ethernet";
    case ARPHRD_LOOPBACK: return "Loopback";
    case ARPHRD_PPP: return "Ppp";
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case ARPHRD_NONE: return "Tunnel";
    case ARPHRD_IEEE80211: return "Wireless80211";
    default: return "Unknown";
  }
}

// Two digits per byte with leading zeros kept, so bytes 10 and 255 give "0AFF" and the length is
// twice count. A count of 0 gives "". The buffer of 3 holds two digits and the terminator.
std::string HexDigits(const unsigned char* bytes, size_t count) {
  std::string out;
  char pair[3];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    out += pair;
  }
  return out;
}

}  // namespace

std::vector<NetworkInterfaceInfo> DeviceUtil::NetworkInterfaces() {
  ifaddrs* head = nullptr;
  if (getifaddrs(&head) != 0) throw std::system_error(errno, std::generic_category(), "getifaddrs");
  // Taken over only after getifaddrs succeeded; from here the list is freed on each way out,
  // including the throw below.
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> hold(head, freeifaddrs);

  std::vector<NetworkInterfaceInfo> interfaces;
  // Finds the record by name or appends one. The returned reference points into the vector, so it
  // holds only until the next append; the loop below asks for a new one for each element.
  auto entryFor = [&interfaces](const char* name) -> NetworkInterfaceInfo& {
    for (auto& i : interfaces)
      if (i.name == name) return i;
    NetworkInterfaceInfo fresh;
    fresh.name = name;
    fresh.description = name;
    fresh.typeName = "Unknown";
    interfaces.push_back(std::move(fresh));
    return interfaces.back();
  };

  for (ifaddrs* a = head; a != nullptr; a = a->ifa_next) {
    if (a->ifa_name == nullptr) continue;
    NetworkInterfaceInfo& entry = entryFor(a->ifa_name);
    if (a->ifa_flags & IFF_LOOPBACK) entry.typeName = "Loopback";
    // An element without an address still leaves its interface in the result, because the record
    // was made above. Its family must not be read.
    if (a->ifa_addr == nullptr) continue;
    switch (a->ifa_addr->sa_family) {
      case AF_INET: {
        char text[INET_ADDRSTRLEN];
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr)
          throw std::system_error(errno, std::generic_category(), std::string("inet_ntop on ") + a->ifa_name);
        entry.ipv4Addresses.emplace_back(text);
        ++entry.unicastCount;
        break;
      }
      case AF_INET6: ++entry.unicastCount; break;
      case AF_PACKET: {
        const auto* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        // The reported length is capped at the size of the address array, so the read stays inside
        // it.
        size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
        entry.hardwareAddress = HexDigits(link->sll_addr, length);
        // TypeName tests the loopback flag first, so this cannot undo the "Loopback" set above.
        entry.typeName = TypeName(link->sll_hatype, a->ifa_flags);
        break;
      }
      default: break;
    }
  }
  return interfaces;
}

std::string DeviceUtil::LastIPv4Address(const std::vector<NetworkInterfaceInfo>& interfaces) {
  std::string result;
  // Each address overwrites the one before: with A and B on the first interface and C on the
  // second, the answer is C. Loopback addresses are not filtered out.
  for (const auto& i : interfaces) {
    if (i.ipv4Addresses.empty() || i.unicastCount == 0) continue;
    for (const auto& address : i.ipv4Addresses) result = address;
  }
  return result;
}

bool DeviceUtil::NetAvailable() {
  return android::SystemInfo::InternetReachability() != android::NetworkReachability::NotReachable;
}

bool DeviceUtil::IsWifi() {
  return android::SystemInfo::InternetReachability() == android::NetworkReachability::ReachableViaLocalAreaNetwork;
}

std::string DeviceUtil::GetSystemLanguage() { return android::SystemInfo::SystemLanguage(); }
std::string DeviceUtil::UUID() { return TarnCore::Device().GetUdid(); }
std::string DeviceUtil::DeviceModel() { return TarnCore::Device().GetDeviceModel(); }
std::string DeviceUtil::SystemVersion() { return TarnCore::Device().GetDeviceSystem(); }
std::string DeviceUtil::DeviceType() { return "Android"; }
std::string DeviceUtil::IpAddress() { return TarnCore::Device().GetIP(); }

std::string DeviceUtil::MacAddress() {
  std::string result;
  // An interface without a hardware address also overwrites the result, so "" can come from a last
  // entry that has none.
  for (const auto& i : NetworkInterfaces()) {
    TarnCore::LogUtil::Log("Name = " + i.name);
    TarnCore::LogUtil::Log("Des = " + i.description);
    TarnCore::LogUtil::Log("Type = " + i.typeName);
    TarnCore::LogUtil::Log("Mac地址 = " + i.hardwareAddress);
    TarnCore::LogUtil::Log(std::string(48, '-'));
    result = i.hardwareAddress;
  }
  return result;
}
