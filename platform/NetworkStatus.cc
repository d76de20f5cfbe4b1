#include "platform/NetworkStatus.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <memory>

#include "platform/MachineFacts.h"
#include "platform/SystemFile.h"

namespace Quillmar::Platform {
namespace {

struct IfAddrsDeleter {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

// Answers false when the system gives no list.
bool ReadInterfaces(std::vector<InterfaceFacts>* interfaces) {
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) return false;
  std::unique_ptr<ifaddrs, IfAddrsDeleter> list(raw);
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr) continue;
    InterfaceFacts* facts = nullptr;
    for (InterfaceFacts& known : *interfaces) {
      if (known.name == entry->ifa_name) facts = &known;
    }
    if (facts == nullptr) {
      interfaces->push_back(InterfaceFacts{entry->ifa_name});
      facts = &interfaces->back();
    }
    facts->up = facts->up || (entry->ifa_flags & IFF_UP) != 0;
    facts->running = facts->running || (entry->ifa_flags & IFF_RUNNING) != 0;
    const int family = entry->ifa_addr != nullptr ? entry->ifa_addr->sa_family : AF_UNSPEC;
    facts->hasAddress = facts->hasAddress || family == AF_INET || family == AF_INET6;
  }
  return true;
}

class SystemNetworkStatus final : public NetworkStatus {
 public:
  NetworkState Probe() override {
    const std::string routes = ReadSystemFile("/proc/net/route");
    if (routes.empty()) return NetworkState::kUnknown;
    std::vector<InterfaceFacts> interfaces;
    if (!ReadInterfaces(&interfaces)) return NetworkState::kUnknown;
    return NetworkStateOf(routes, interfaces);
  }
};

ServiceSlot<NetworkStatus> g_slot;

}  // namespace

NetworkState NetworkStateOf(std::string_view routeTable,
                            const std::vector<InterfaceFacts>& interfaces) {
  const std::string name = DefaultRouteInterface(routeTable);
  if (name.empty()) return NetworkState::kDown;
  for (const InterfaceFacts& facts : interfaces) {
    if (facts.name != name) continue;
    return facts.up && facts.running && facts.hasAddress ? NetworkState::kUp
                                                         : NetworkState::kDown;
  }
  return NetworkState::kDown;
}

NetworkStatus& GetNetworkStatus() {
  return g_slot.GetOrSystem<SystemNetworkStatus>();
}

NetworkStatus* SetNetworkStatusForTesting(NetworkStatus* status) {
  return g_slot.Install(status);
}

}  // namespace Quillmar::Platform
