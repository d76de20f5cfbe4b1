// Whether this computer's network connection is up, as far as the system can tell without
// sending anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

// What the system knows about its connection.
enum class NetworkState {
  kUp,       // a default route leaves by an interface that is up, running and has an address
  kDown,     // no default route, or its interface is down or has no address
  kUnknown,  // the route table or the interface list could not be read
};

// NetworkStatus is a passive probe: it consults the route table and the interface list and
// sends no packet. It keeps no state; the system implementation is process-wide and any thread
// may call it.
//
// On Linux: the default IPv4 route of /proc/net/route (DefaultRouteInterface of MachineFacts.h)
// and the interface flags and addresses of getifaddrs.
class NetworkStatus {
 public:
  virtual ~NetworkStatus() = default;

  virtual NetworkState Probe() = 0;
};

NetworkStatus& GetNetworkStatus();
// Puts `status` in place of the system's (nullptr puts it back); answers the previous one. The
// caller keeps the fake alive while it is installed.
NetworkStatus* SetNetworkStatusForTesting(NetworkStatus* status);
using ScopedNetworkStatusForTesting =
    ScopedServiceForTesting<NetworkStatus, &SetNetworkStatusForTesting>;

// One network interface as getifaddrs describes it, merged over its addresses.
struct InterfaceFacts {
  std::string name;
  bool up = false;           // IFF_UP
  bool running = false;      // IFF_RUNNING
  bool hasAddress = false;   // an IPv4 or IPv6 address is configured on it
};

// The state a route table text and an interface list give: kUp when the default route's
// interface is in the list, up, running and has an address; kDown otherwise.
NetworkState NetworkStateOf(std::string_view routeTable,
                            const std::vector<InterfaceFacts>& interfaces);

// A state set by a test; `probes` counts the calls.
class FakeNetworkStatus final : public NetworkStatus {
 public:
  explicit FakeNetworkStatus(NetworkState state = NetworkState::kUp) : state(state) {}
  NetworkState Probe() override {
    ++probes;
    return state;
  }

  NetworkState state;
  int probes = 0;
};

}  // namespace Quillmar::Platform
