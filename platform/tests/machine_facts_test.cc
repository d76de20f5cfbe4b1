/*
 * Checks the default-route parser on written-out routing tables, then compares this machine's
 * answers with a second source of the same fact. The parser links the two: it names the interface
 * whose address under /sys must equal the one PrimaryHardwareAddress gives. Expected values of the
 * real machine are read at run time, since they differ from host to host. The last test changes
 * the current folder, which the whole process shares, and goes back at its end.
 */
#include "platform/MachineFacts.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/SystemFile.h"

namespace Quillmar::Platform {
namespace {

// Addresses below are hex in little-endian word order: 010200C0 is 192.0.2.1. In Flags, bit 1
// means up and bit 2 a gateway, so 0003 is both and 0002 is a route that is down.
constexpr const char* kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(SystemMachineFactsTest, DefaultRouteIsTheUpRouteToEverywhereOfTheLowestMetric) {
  struct Case {
    const char* name;
    std::string table;
    std::string interfaceName;
  };
  const Case cases[] = {
      {"one default route",
       std::string(kRouteHeader) + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                                   "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
       "eth0"},
      {"the lowest metric wins",
       std::string(kRouteHeader) +
           "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
           "enp3s0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
       "enp3s0"},
      {"a route that is down does not count",
       std::string(kRouteHeader) + "eth1\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n",
       ""},
      {"only routes to networks",
       std::string(kRouteHeader) + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
       ""},
      {"a header alone", kRouteHeader, ""},
      {"damaged lines are skipped",
       std::string(kRouteHeader) + "eth9\tzz\n\nbad\t00000000\t0\tnothex\t0\t0\t0\t0\n"
                                   "eth0\t00000000\t010200C0\t0003\t0\t0\t5\t00000000\t0\t0\t0",
       "eth0"},
      {"nothing", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DefaultRouteInterface(c.table), c.interfaceName) << c.name;
}

TEST(SystemMachineFactsTest, PrimaryAddressIsTheDefaultRouteInterfacesOwn) {
  const std::string name = DefaultRouteInterface(ReadSystemFile("/proc/net/route"));
  const std::optional<HardwareAddress> address = GetMachineFacts().PrimaryHardwareAddress();
  if (name.empty()) {
    EXPECT_FALSE(address.has_value());
    GTEST_SKIP() << "this machine has no default route";
  }
  // The kernel's own text of the address, read independently of getifaddrs.
  std::string text = ReadSystemFile("/sys/class/net/" + name + "/address");
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // Type 1 is Ethernet in the kernel's numbering. Others, such as tunnels, need not have a
  // six-byte address, so none is expected.
  if (ReadSystemFile("/sys/class/net/" + name + "/type") != "1\n") {
    EXPECT_FALSE(address.has_value());  // not an Ethernet-type interface
    return;
  }
  ASSERT_TRUE(address.has_value());
  // Six pairs of digits, five colons and the terminator: 12 + 5 + 1.
  char expected[18];
  std::snprintf(expected, sizeof expected, "%02x:%02x:%02x:%02x:%02x:%02x", (*address)[0],
                (*address)[1], (*address)[2], (*address)[3], (*address)[4], (*address)[5]);
  EXPECT_EQ(text, expected);
}

TEST(SystemMachineFactsTest, VolumeSizesAndTheirFailures) {
  MachineFacts& facts = GetMachineFacts();
  const VolumeSize root = facts.VolumeTotalBytes("/");
  EXPECT_EQ(root.status, VolumeSize::Status::kKnown);
  EXPECT_GT(root.bytes, 0u);
  EXPECT_EQ(facts.VolumeTotalBytes("/no/such/folder").status, VolumeSize::Status::kNotFound);
  // A file stands in the middle of this path, which the system reports as ENOTDIR rather than
  // ENOENT; both must count as not found.
  EXPECT_EQ(facts.VolumeTotalBytes("/proc/self/status/below").status,
            VolumeSize::Status::kNotFound);
}

TEST(SystemMachineFactsTest, CurrentFolderIsResolvedAndKnownEvenWhenDeleted) {
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  char pattern[] = "/tmp/machine-facts-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = std::string(pattern) + "/inner";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string link = std::string(pattern) + "/link";
  ASSERT_EQ(symlink(folder.c_str(), link.c_str()), 0);

  ASSERT_EQ(chdir(link.c_str()), 0);
  char real[PATH_MAX];
  // Resolved while the folder exists, as realpath would fail after the rmdir below.
  ASSERT_NE(realpath(folder.c_str(), real), nullptr);
  EXPECT_EQ(GetMachineFacts().CurrentFolder(), std::string(real));

  ASSERT_EQ(rmdir(folder.c_str()), 0);
  // For a deleted current folder getcwd fails and /proc/self/cwd gains a " (deleted)" suffix, yet
  // the plain path is expected.
  EXPECT_EQ(GetMachineFacts().CurrentFolder(), std::string(real));

  ASSERT_EQ(chdir(saved), 0);
  // The link must go first, because rmdir refuses a folder that is not empty.
  unlink(link.c_str());
  rmdir(pattern);
}

}  // namespace
}  // namespace Quillmar::Platform
