/*
 * Checks how a route table and the facts of the interfaces become one network state. The table
 * test hands text and facts straight to NetworkStateOf, so its cases need nothing from the
 * machine. The probe test reads the real route table and accepts the state that table calls for,
 * and the last test puts a fake behind GetNetworkStatus.
 */
#include "platform/NetworkStatus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/MachineFacts.h"
#include "platform/SystemFile.h"

namespace Quillmar::Platform {
namespace {

constexpr const char* kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// Destination and mask are both zero, which makes this the default route; flags 0003 are up (1)
// plus gateway (2).
const std::string kDefaultViaEth0 =
    std::string(kRouteHeader) + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";

TEST(NetworkStatusTest, UpOnlyWhenTheDefaultRouteLeavesByAWorkingInterface) {
  struct Case {
    const char* name;
    std::string routes;
    std::vector<InterfaceFacts> interfaces;
    NetworkState state;
  };
  // Up, running and addressed, yet the last case is still down: a working interface counts only if
  // the default route names it.
  const InterfaceFacts loopback{"lo", true, true, true};
  const Case cases[] = {
      {"up, running, addressed", kDefaultViaEth0, {loopback, {"eth0", true, true, true}},
       NetworkState::kUp},
      {"the cable is out", kDefaultViaEth0, {loopback, {"eth0", true, false, true}},
       NetworkState::kDown},
      {"switched off", kDefaultViaEth0, {{"eth0", false, false, true}}, NetworkState::kDown},
      {"no address yet", kDefaultViaEth0, {{"eth0", true, true, false}}, NetworkState::kDown},
      {"the interface is gone", kDefaultViaEth0, {loopback}, NetworkState::kDown},
      {"no default route, only loopback", kRouteHeader, {loopback}, NetworkState::kDown},
  };
  for (const Case& c : cases) EXPECT_EQ(NetworkStateOf(c.routes, c.interfaces), c.state) << c.name;
}

TEST(NetworkStatusTest, TheSystemProbeAgreesWithThisMachinesRouteTable) {
  const std::string routes = ReadSystemFile("/proc/net/route");
  const NetworkState state = GetNetworkStatus().Probe();
  // Empty text means the table could not be read, which differs from a table that was read and
  // holds no default route.
  if (routes.empty()) {
    EXPECT_EQ(state, NetworkState::kUnknown);
  } else if (DefaultRouteInterface(routes).empty()) {
    EXPECT_EQ(state, NetworkState::kDown);
  } else {
    // A machine that runs these tests with a default route has that interface up.
    EXPECT_EQ(state, NetworkState::kUp);
  }
}

TEST(NetworkStatusTest, AFakeTakesThePlaceOfTheSystem) {
  FakeNetworkStatus fake(NetworkState::kDown);
  ScopedNetworkStatusForTesting installed(&fake);
  EXPECT_EQ(GetNetworkStatus().Probe(), NetworkState::kDown);
  EXPECT_EQ(fake.probes, 1);
}

}  // namespace
}  // namespace Quillmar::Platform
