#include "agent/download/internal/NetworkHelpers.h"

#include <gtest/gtest.h>

#include "agent/download/internal/TorrentStatus.h"
#include "platform/ComputerName.h"
#include "platform/NetworkStatus.h"

namespace Shared::BitTorrent {
namespace {

using Quillmar::Platform::FakeNetworkStatus;
using Quillmar::Platform::NetworkState;

TEST(NetworkHelpersTest, TheNetworkIsDownUnlessTheSystemReportsItUp) {
  FakeNetworkStatus status;
  Quillmar::Platform::ScopedNetworkStatusForTesting installed(&status);
  const struct {
    NetworkState state;
    bool down;
  } cases[] = {{NetworkState::kUp, false}, {NetworkState::kDown, true},
               {NetworkState::kUnknown, true}};
  for (const auto& c : cases) {
    status.state = c.state;
    EXPECT_EQ(IsNetworkDown(), c.down);
    // The snapshot's connection-lost flag comes from the same probe.
    TorrentStatus snapshot;
    EXPECT_EQ(snapshot.CheckNetwork(), c.down);
    EXPECT_EQ((snapshot.GetFlags() & kFlagConnectionLost) != 0, c.down);
  }
}

TEST(NetworkHelpersTest, TheLocalAddressIsOneOfTheHostNamesAddresses) {
  const struct {
    std::optional<std::string> name;
    const char* address;
  } cases[] = {
      {"localhost", "127.0.0.1"},
      {"no-such-host.invalid", "0.0.0.0"},
      {std::nullopt, "0.0.0.0"},
  };
  for (const auto& c : cases) {
    Quillmar::Platform::FakeComputerName name(c.name);
    Quillmar::Platform::ScopedComputerNameForTesting installed(&name);
    EXPECT_EQ(GetLocalAddress(), c.address) << c.name.value_or("(none)");
  }
}

}  // namespace
}  // namespace Shared::BitTorrent
