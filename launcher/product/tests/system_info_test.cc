// The system probes over faked platform facts, and the Linux facts over a made-up sysfs tree.
#include "launcher/product/SystemInfo.h"

#include <gtest/gtest.h>

#include <vector>

#include <cstring>
#include <string>

#include "launcher/product/testing/ProductTestSupport.h"
#include "launcher/product/VideoDriverFields.h"
#include "platform/GraphicsStack.h"
#include "platform/MachineInfo.h"
#include "platform/OSInfo.h"
#include "platform/SystemFacts.h"

namespace Corvane {
namespace {

using Quillmar::Platform::DisplayFacts;
using Quillmar::Platform::FakeSystemFacts;
using Quillmar::Platform::PciDevice;

// Runs the SystemInfo probes against invented hardware. A test fills the fakes for system facts,
// machine and graphics stack, and the probes then ask the platform layer and turn its answers into
// records and strings. Each fake is declared before the scope that installs it, so it is still
// alive when that scope ends. Fakes left unfilled stand for a machine that gives no answer. The
// last test goes one level down and reads a small sysfs tree, written to disk first, through the
// real Linux implementation.
class SystemInfoTest : public Testing::ProductTest {
 protected:
  FakeSystemFacts facts;
  Quillmar::Platform::ScopedSystemFactsForTesting scoped{&facts};
  Quillmar::Platform::FakeMachineInfo machine;
  Quillmar::Platform::ScopedMachineInfoForTesting scopedMachine{&machine};
  Quillmar::Platform::FakeGraphicsStack graphics;
  Quillmar::Platform::ScopedGraphicsStackForTesting scopedGraphics{&graphics};
};

TEST_F(SystemInfoTest, EscapedTextKeepsEntriesWhole) {
  struct Case {
    std::string source;
    size_t size;
    const char* expected;
  };
  // The size counts the terminating zero. Text abc plus an escaped quote needs 3 + 2 + 1 = 6
  // bytes, so with 5 the quote is dropped whole instead of leaving a lone backslash. In the same
  // way ab plus a four-character escape needs 7 and is cut to "ab" at 6.
  const Case cases[] = {
      {"GeForce 9400M", 128, "GeForce 9400M"},
      {"Radeon \"Pro\"", 128, "Radeon \\\"Pro\\\""},
      {std::string("a\x01\xffz", 4), 128, "a\\x01\\xffz"},
      {"abc\"", 5, "abc"},   // the two-character entry does not fit: left out whole
      {"ab\x7f", 6, "ab"},   // nor does the four-character one
      {"ab\x7f", 7, "ab\\x7f"},
      {"abc", 1, ""},
  };
  for (const Case& c : cases) {
    char out[128];
    // Filling the buffer first makes a missing terminator visible: the comparison would run on
    // into the X characters.
    std::memset(out, 'X', sizeof out);
    SystemInfo::EscapeText(out, c.size, c.source.data(), c.source.size());
    EXPECT_STREQ(out, c.expected) << c.source;
  }
  char out[4] = "xyz";
  // A null source gives an empty string even when its length is not zero, so the old "xyz" must be
  // gone.
  SystemInfo::EscapeText(out, sizeof out, nullptr, 5);
  EXPECT_STREQ(out, "");
  SystemInfo::EscapeText(nullptr, 10, "abc", 3);  // writes nothing
}

// The top byte of the class code decides: 0x030000 and 0x038000 are display controllers, 0x020000
// is not. Skipped devices leave no gap, so the Radeon, third on the bus, lands at index 1.
// Displays are paired with controllers by position, and a controller without one keeps zeros.
TEST_F(SystemInfoTest, VideoDevicesComeFromDisplayControllersAndOnlineDisplays) {
  facts.pci = {
      {0x030000, 0x10DE, 0x0863, "GeForce \"9400M\"\x01", "0000:01:00.0"},
      {0x020000, 0x8086, 0x1234, "Ethernet", "0000:02:00.0"},  // not a display controller
      {0x038000, 0x1002, 0x9488, "Radeon", "0000:03:00.0"},
  };
  DisplayFacts main;
  main.framebufferBytes = 268435456;
  main.hasRenderer = true;
  main.rendererId = 0x00022608;
  main.videoMemoryBytes = 3221225472u;
  main.shadingLanguageVersion = "1.20 NVIDIA via Cg";
  facts.displays = {main};
  // The record holds unsigned sizes. The negative height has to become 0, since a plain conversion
  // would turn it into a huge number.
  facts.mainDisplay = Quillmar::Platform::DisplaySize{1440, -900};
  VideoDeviceList list;
  ASSERT_TRUE(SystemInfo::VideoDevices(&list));
  ASSERT_EQ(list.count, 2u);
  EXPECT_EQ(list.vendorId[0], 0x10DEu);
  EXPECT_EQ(list.deviceId[0], 0x0863u);
  EXPECT_STREQ(list.model[0], "GeForce \\\"9400M\\\"\\x01");
  EXPECT_EQ(list.vendorId[1], 0x1002u);
  // Only the masked bits are kept: 0x00022608 becomes 0x00022600.
  EXPECT_EQ(list.rendererId[0], 0x00022608u & 0xFE7F00u);
  // Bytes are divided by 1048576, so 3221225472 gives 3072.
  EXPECT_EQ(list.videoMemoryMiB[0], 3072u);
  EXPECT_EQ(list.framebufferMiB[0], 256);
  EXPECT_EQ(list.shadingLanguage[0][0], 1);
  EXPECT_EQ(list.shadingLanguage[0][1], 20);
  EXPECT_EQ(list.screenWidth[0], 1440u);
  EXPECT_EQ(list.screenHeight[0], 0u);
  // The second controller has no display of its own.
  EXPECT_EQ(list.videoMemoryMiB[1], 0u);
  EXPECT_EQ(list.screenWidth[1], 0u);
}

// Renderers and kernel drivers are matched to a controller by PCI address, not by position. The
// first controller has no name of its own and takes the renderer's. Its driver name is the
// kernel's "amdgpu", but its version is read from the text after "Mesa", giving 23, 2, 1, 0 and
// not the kernel driver's 3, 54, 0.
TEST_F(SystemInfoTest, TheGraphicsStackFillsTheDriverFieldsOfItsDevice) {
  facts.pci = {{0x030000, 0x1002, 0x73FF, "", "0000:03:00.0"},
               {0x030000, 0x8086, 0x4680, "Integrated", "0000:00:02.0"}};
  graphics.renderers = {{"/dev/dri/card1", "0000:03:00.0", "radeonsi", "AMD", "AMD Radeon RX 6600",
                         "4.6 (Core Profile) Mesa 23.2.1", "4.60"}};
  graphics.drivers = {{"0000:03:00.0", {"amdgpu", 3, 54, 0}}, {"0000:00:02.0", {"i915", 1, 6, 0}}};
  VideoDeviceList list;
  ASSERT_TRUE(SystemInfo::VideoDevices(&list));
  ASSERT_EQ(list.count, 2u);
  EXPECT_STREQ(list.model[0], "AMD Radeon RX 6600");
  EXPECT_STREQ(list.driverName[0], "amdgpu");
  EXPECT_EQ(std::vector<uint16_t>(list.driverVersion[0], list.driverVersion[0] + 4),
            (std::vector<uint16_t>{23, 2, 1, 0}));
  EXPECT_EQ(list.rendererId[0], kRendererAmd);
  EXPECT_EQ(list.shadingLanguage[0][0], 4);
  EXPECT_EQ(list.shadingLanguage[0][1], 60);
  // No context on the second device: the kernel driver's name and version stand for it.
  EXPECT_STREQ(list.model[1], "Integrated");
  EXPECT_STREQ(list.driverName[1], "i915");
  EXPECT_EQ(list.driverVersion[1][0], 1u);
  EXPECT_EQ(list.driverVersion[1][1], 6u);
  EXPECT_EQ(list.rendererId[1], kRendererIntel);
  EXPECT_EQ(list.shadingLanguage[1][0], 0);
}

TEST_F(SystemInfoTest, ANinthDisplayControllerIsIgnored) {
  // Vendor numbers count up from 0x1000, so 0x1007 in the last slot shows that the first eight
  // were kept in order and the ninth, 0x1008, was dropped without overwriting anything.
  for (uint32_t i = 0; i < 9; ++i) facts.pci.push_back({0x030000, 0x1000 + i, i, "", ""});
  VideoDeviceList list;
  SystemInfo::VideoDevices(&list);
  EXPECT_EQ(list.count, 8u);
  EXPECT_EQ(list.vendorId[7], 0x1007u);
}

TEST_F(SystemInfoTest, VersionsMemoryAndSixtyFourBits) {
  {
    Quillmar::Platform::FakeOSInfo os({true, 6, 1, 76, "", ""});
    Quillmar::Platform::ScopedOSInfoForTesting scopedOs{&os};
    OsVersionRecord version;
    SystemInfo::OsVersion(&version);
    EXPECT_EQ(SystemInfo::OsVersionString(version), "Linux 6.1.76");
    EXPECT_EQ(version.family, kOsFamilyThisPlatform);
    std::string text;
    EXPECT_TRUE(SystemInfo::OsVersionText(&text));
    EXPECT_EQ(text, "Linux 6.1.76");
  }
  // With no known release the call reports failure yet still writes the "Linux " prefix, so
  // callers must go by the return value and not by an empty text.
  Quillmar::Platform::FakeOSInfo unknown{Quillmar::Platform::OSRelease()};
  Quillmar::Platform::ScopedOSInfoForTesting scopedUnknown{&unknown};
  std::string text;
  EXPECT_FALSE(SystemInfo::OsVersionText(&text));
  EXPECT_EQ(text, "Linux ");

  // Starting from 7 shows that a failed query sets the result to 0 and does not leave the old
  // value.
  uint64_t memory = 7;
  EXPECT_FALSE(SystemInfo::MemorySize(&memory));
  EXPECT_EQ(memory, 0u);
  machine.memory = 8ull << 30;
  EXPECT_TRUE(SystemInfo::MemorySize(&memory));
  EXPECT_EQ(memory, 8ull << 30);

  // The order matters here. The plain call asks afresh and does not fill the cache, so the first
  // cached call still sees the new true; after that the cached answer stays true although the fact
  // changes back.
  EXPECT_FALSE(SystemInfo::Is64BitCapable());  // unknown counts as no
  facts.is64Bit = true;
  EXPECT_TRUE(SystemInfo::Is64BitCapableCached());
  facts.is64Bit = false;
  EXPECT_TRUE(SystemInfo::Is64BitCapableCached());  // asked once per process
  EXPECT_FALSE(SystemInfo::Is64BitCapable());
}

TEST_F(SystemInfoTest, ProcessorRecordFromTheIdentificationLeaves) {
  // Packs four characters into a register value in memory order, the way CPUID delivers text. The
  // text must have at least four characters.
  auto words = [](const char* text) {
    uint32_t word;
    std::memcpy(&word, text, 4);
    return word;
  };
  machine.logicalProcessors = 8;
  machine.model = "Standard PC";
  // Each row is leaf, subleaf, then EAX, EBX, ECX and EDX. The vendor name is joined from EBX, EDX
  // and ECX, which is why "ntel" stands before "ineI" here. The first values of leaves 0 and
  // 0x80000000 give the highest leaf available, and they cover the leaves listed.
  machine.cpuid = {
      {0, 0, {4, words("Genu"), words("ntel"), words("ineI")}},
      {1, 0, {0x906EA, 0x1, 0x2, 0x3}},
      {2, 0, {0x11, 0x22, 0x33, 0xAABBCCDD}},
      {4, 0, {0x1C004121, 0, 0, 0}},
      {0x80000000u, 0, {0x80000004u, 0, 0, 0}},
      {0x80000001u, 0, {0, 0, 0x121, 0x2C100800}},
      {0x80000002u, 0, {words("Inte"), words("l(R)"), words(" Cor"), words("e(TM")}},
      {0x80000003u, 0, {words(") i7"), 0, 0, 0}},
      {0x80000004u, 0, {0, 0, 0, 0}},
  };
  CpuInfoRecord cpu;
  ASSERT_TRUE(SystemInfo::CpuInfo(&cpu));
  EXPECT_EQ(cpu.logicalProcessors, 8u);
  EXPECT_STREQ(cpu.model, "Standard PC");
  EXPECT_STREQ(cpu.vendorText, "GenuineIntel");
  EXPECT_EQ(cpu.vendor, kCpuVendorIntel);
  EXPECT_EQ(cpu.leaf1[0], 0x906EAu);
  EXPECT_EQ(cpu.cache[0], 0x11);
  // The registers are laid out low byte first, so EDX = 0xAABBCCDD puts DD, CC and BB at 12, 13
  // and 14.
  EXPECT_EQ(cpu.cache[14], 0xBB);
  EXPECT_EQ(cpu.cache[15], 0);  // only the low three bytes of EDX
  EXPECT_EQ(cpu.coreWord, 0x1C004121u);
  EXPECT_EQ(cpu.extendedLeaf1[1], 0x2C100800u);
  EXPECT_STREQ(cpu.brand, "Intel(R) Core(TM) i7");
}

// An interface's hardware and network addresses arrive as separate entries that share a name, and
// both are needed for it to qualify. The hardware address is written in capital hex without
// leading zeros, so the bytes 0x0A and 0x00 appear as A and 0.
TEST_F(SystemInfoTest, NetworkAddressesOfTheLastQualifyingInterface) {
  std::string hardware = "old";
  std::string network = "old";
  EXPECT_FALSE(SystemInfo::MacAddress(&hardware, &network));
  facts.interfaces = std::vector<Quillmar::Platform::InterfaceAddress>{
      {"lo", std::string("127.0.0.1"), std::nullopt},
      {"eth0", std::nullopt, std::array<uint8_t, 6>{0x00, 0x1B, 0x63, 0x0A, 0xB0, 0xFF}},
      {"eth0", std::string("192.0.2.5"), std::nullopt},
      {"wlan0", std::nullopt, std::array<uint8_t, 6>{0x02, 0, 0, 0, 0, 1}},
      {"wlan0", std::string("198.51.100.7"), std::nullopt},
  };
  EXPECT_TRUE(SystemInfo::MacAddress(&hardware, &network));
  EXPECT_EQ(network, "198.51.100.7");
  EXPECT_EQ(hardware, "2-0-0-0-0-1");
  facts.interfaces->resize(4);  // wlan0 without an address: eth0 is the last one
  EXPECT_TRUE(SystemInfo::MacAddress(&hardware, &network));
  EXPECT_EQ(network, "192.0.2.5");
  EXPECT_EQ(hardware, "0-1B-63-A-B0-FF");
}

// The device without a vendor file still counts, and the one without a device file reports no
// value instead of 0. The disconnected connector is left out. Both connectors of card1 belong to
// the card whose memory size is given, so the first display reports it as well.
TEST_F(SystemInfoTest, LinuxFactsReadPciDevicesAndConnectedDisplaysFromSysfs) {
  const std::string root = Folder();
  auto file = [&](const std::string& path, const std::string& text) {
    ASSERT_EQ(system(("mkdir -p '" + root + "/" + path.substr(0, path.rfind('/')) + "'").c_str()),
              0);
    Testing::WriteFile(root + "/" + path, text);
  };
  file("bus/pci/devices/0000:00:02.0/class", "0x030000\n");
  file("bus/pci/devices/0000:00:02.0/vendor", "0x8086\n");
  file("bus/pci/devices/0000:00:02.0/device", "0x3e92\n");
  file("bus/pci/devices/0000:00:02.0/label", "Onboard IGD\n");
  file("bus/pci/devices/0000:00:1f.6/class", "0x020000\n");
  file("bus/pci/devices/0000:01:00.0/class", "0x030000\n");
  file("bus/pci/devices/0000:01:00.0/vendor", "0x1002\n");
  file("class/drm/card1/device/mem_info_vram_total", "8573157376\n");
  file("class/drm/card0-DP-1/status", "disconnected\n");
  file("class/drm/card1-HDMI-A-1/status", "connected\n");
  file("class/drm/card1-HDMI-A-1/modes", "2560x1440\n1920x1080\n");
  file("class/drm/card1-DP-2/status", "connected\n");
  const auto linux = Quillmar::Platform::MakeLinuxSystemFacts(root);
  const std::vector<PciDevice> pci = linux->PciDevices();
  ASSERT_EQ(pci.size(), 3u);
  EXPECT_EQ(pci[0].classCode, 0x030000u);
  EXPECT_EQ(pci[0].vendorId, 0x8086u);
  EXPECT_EQ(pci[0].deviceId, 0x3e92u);
  EXPECT_EQ(pci[0].model, "Onboard IGD");
  EXPECT_EQ(pci[2].vendorId, 0x1002u);
  EXPECT_FALSE(pci[2].deviceId.has_value());
  const std::vector<DisplayFacts> displays = linux->OnlineDisplays(8);
  ASSERT_EQ(displays.size(), 2u);  // card1-DP-2, card1-HDMI-A-1
  EXPECT_TRUE(displays[0].hasRenderer);
  EXPECT_EQ(displays[0].videoMemoryBytes, 8573157376u);
  EXPECT_EQ(linux->OnlineDisplays(1).size(), 1u);
  // The DP-2 connector lists no modes, so the size comes from the first line of the HDMI
  // connector's modes, 2560x1440.
  const auto size = linux->MainDisplaySize();
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, 2560);
  EXPECT_EQ(size->height, 1440);
}

}  // namespace
}  // namespace Corvane
