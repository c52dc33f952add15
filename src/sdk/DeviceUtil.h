// DeviceUtil: device facts as static properties, next to Device's
// operations, and the list of the system's network interfaces that both
// answer the local address from.
#pragma once

#include <string>
#include <vector>

// One network interface as the system lists it.
struct NetworkInterfaceInfo {
  std::string name;
  // The system has no separate description on this platform: the name.
  std::string description;
  // "Ethernet", "Loopback", "Tunnel", "Ppp", "Wireless80211" or "Unknown".
  std::string typeName;
  // Hexadecimal digits without separators (upper case); "" when none.
  std::string hardwareAddress;
  // Dotted texts of its IPv4 unicast addresses, in the system's order.
  std::vector<std::string> ipv4Addresses;
  // How many unicast addresses of any family it has.
  size_t unicastCount = 0;
};

class DeviceUtil {
 public:
  // Every interface, in the order getifaddrs lists them first. Throws
  // std::system_error when the system cannot list them.
  static std::vector<NetworkInterfaceInfo> NetworkInterfaces();
  // The last IPv4 address over the interfaces that support IPv4 and have a
  // unicast address, in order; "" when there is none.
  static std::string LastIPv4Address(const std::vector<NetworkInterfaceInfo>& interfaces);

  static bool NetAvailable();
  static bool IsWifi();
  static std::string GetSystemLanguage();
  static std::string UUID();
  static std::string DeviceModel();
  static std::string SystemVersion();
  static std::string DeviceType();
  static std::string IpAddress();
  // Logs every interface and answers the hardware address of the last one,
  // or "" when there is none.
  static std::string MacAddress();
};
