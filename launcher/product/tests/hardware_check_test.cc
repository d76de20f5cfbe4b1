// The hardware and driver check: verdicts from faked probes against a local driver table,
// the log lines, the prompt texts and the remembered warnings.
#include "launcher/product/HardwareCheck.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QSettings>

#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "launcher/product/LauncherLog.h"
#include "launcher/product/VideoDriverFields.h"
#include "launcher/product/testing/ProductTestSupport.h"
#include "platform/GraphicsStack.h"
#include "platform/OSInfo.h"
#include "platform/SystemFacts.h"
#include "platform/URLOpener.h"

namespace Corvane {
namespace {

using Quillmar::Platform::PciDevice;

// Runs the hardware check on faked devices: a test fills the system facts or the graphics stack,
// saves a driver table for the product, and reads the record that CheckSystemStatus fills in.
// Records can then go to ShowWarning, whose prompts reach RecordPrompt; it stores them in
// g_prompts and answers with g_promptAnswer, two globals that SetUp resets for each test. One
// table test maps graphics answers to driver fields without the fixture, and the last test
// replaces the fakes with the machine's own graphics stack.
struct Prompted {
  std::string text;
  bool question;
};
std::vector<Prompted> g_prompts;
bool g_promptAnswer = false;

// True stands for the user choosing the support page, with both the question and the one-button
// form, and makes ShowWarning return false.
bool RecordPrompt(const QString& text, bool question) {
  g_prompts.push_back({text.toStdString(), question});
  return g_promptAnswer;
}

class HardwareCheckTest : public Testing::ProductTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(chdir(Folder().c_str()), 0);
    ResetLogPathForTesting();
    InstallLauncherLogSink();  // the program's sink: the Launcher's lines reach their file
    // Shown warnings are remembered through QSettings. Pointing it at the test's folder keeps them
    // away from the real user's settings and from other tests, where a remembered warning would
    // turn shouldWarn off.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(Folder()));
    HardwareAndDriverCheck::SetSupportFolderForTesting(Folder() + "/Support");
    HardwareAndDriverCheck::ResetOsVersionForTesting();
    HardwareAndDriverCheck::SetWarningPrompt(&RecordPrompt);
    g_prompts.clear();
    g_promptAnswer = false;
    ProductHosts hosts;
    hosts.versionHost = "127.0.0.1:1";  // nobody answers: the local copy is the table
    SetProductHosts(hosts);
    // The product code returns in the settings name "Launcher.DriverInfo-qor", and the product's
    // title in the prompt texts.
    entry = &UseProduct("qor");
  }
  // These overrides are process-wide and would otherwise carry over into the next test.
  void TearDown() override {
    HardwareAndDriverCheck::SetSupportFolderForTesting("");
    HardwareAndDriverCheck::SetWarningPrompt(nullptr);
    SetProductHosts(ProductHosts());
  }
  // Each call replaces the table saved before it; tests that loop over several tables rely on
  // this.
  void Table(const std::string& text) {
    HardwareAndDriverCheck::SaveDriverInfo(text.data(), text.size(), *entry);
  }
  // One display controller with its display.
  void Device(uint32_t vendor, uint32_t device, uint64_t videoMemoryMiB,
              const std::string& model = "Card") {
    facts.pci.push_back({0x030000, vendor, device, model, ""});
    Quillmar::Platform::DisplayFacts display;
    display.hasRenderer = videoMemoryMiB != 0;
    // The facts hold bytes and the check's record holds MiB: 256 << 20 is 268435456 bytes and
    // comes back as videoMemory 256.
    display.videoMemoryBytes = videoMemoryMiB << 20;
    // The display is appended in step with its controller, so the two lists stay paired by
    // position and must be cleared together.
    facts.displays.push_back(display);
  }
  // The expected answer is 1 when a verdict was reached and 0 when there was none, for want of a
  // table or a device.
  SystemCheckRecord Check(int32_t expectedAnswer = 1) {
    CheckBlock block;
    // The event has to exist before the check runs, because the check signals it.
    Quillmar::Lock::EventCreate(&block.completion);
    block.entry = entry;
    EXPECT_EQ(DriverCheck::CheckSystemStatus(&block), expectedAnswer);
    // A timeout of zero does not wait: the event must already be set when CheckSystemStatus
    // returns, also when the answer is 0.
    EXPECT_NE(Quillmar::Lock::EventWaitTimeout(0, &block.completion), nullptr);
    Quillmar::Lock::EventDestroy(&block.completion);
    return block.result;
  }

  Game* entry = nullptr;
  // Each fake is declared before the scoped object that installs it. Members are destroyed in
  // reverse order, so the override ends while its fake still exists.
  Quillmar::Platform::FakeSystemFacts facts;
  Quillmar::Platform::ScopedSystemFactsForTesting scopedFacts{&facts};
  // Under this faked system the rows tagged OSX apply and those tagged WIN7 do not; the prompts
  // print it as Linux 6.1.0.
  Quillmar::Platform::FakeOSInfo os{{true, 6, 1, 0, "", ""}};
  Quillmar::Platform::ScopedOSInfoForTesting scopedOs{&os};
  Quillmar::Platform::FakeGraphicsStack graphics;
  Quillmar::Platform::ScopedGraphicsStackForTesting scopedGraphics{&graphics};
  Quillmar::Platform::FakeURLOpener opener;
  Quillmar::Platform::ScopedURLOpenerForTesting scopedOpener{&opener};
};

TEST_F(HardwareCheckTest, VerdictsOfTheTableOnOneDevice) {
  struct Case {
    const char* table;
    int32_t result;
    bool shouldWarn;
    const char* address;
  };
  // A row names the system, the reasons, the vendor and one condition per reason, then the verdict
  // and the support address. With 256 MiB, "511-" holds because 256 is at most 511, and "1024+"
  // does not. A GOOD row that clears a finding resets the result code, but the warn flag and the
  // address of the first row stay. A row without an address is skipped like garbage.
  const Case cases[] = {
      // Without an answer of the graphics stack the driver version is 0.0.0.0: no driver rule holds.
      {"OSX:VIDEO:DRIVER:*:1.0+|DRIVER_OUT_OF_DATE|a\n", kVerdictGood, false, ""},
      {"OSX:VIDEO:RAM:*:511-|POOR_PERFORMANCE|a\n", kVerdictPoorPerformance, true, "a"},
      {"OSX:VIDEO:RAM:*:256|DRIVER_OUT_OF_DATE|a\nOSX:VIDEO:DEVICE:10DE:0863|DRIVER_INCOMPATIBLE|b\n",
       kVerdictDriverIncompatible, true, "b"},  // the later applying row wins
      {"OSX:VIDEO:RAM:*:256|HARDWARE_UNSUPPORTED|a\nOSX:VIDEO:RAM:*:256|DRIVER_INCOMPATIBLE|b\n",
       kVerdictUnsupported, true, "a"},  // a failure stops the scan
      {"WIN7:VIDEO:RAM:*:256|POOR_PERFORMANCE|a\n", kVerdictGood, false, ""},
      {"OSX:VIDEO:RAM:1002:256|POOR_PERFORMANCE|a\n", kVerdictGood, false, ""},
      {"OSX:VIDEO:RAM:*:1024+|POOR_PERFORMANCE|a\n", kVerdictGood, false, ""},
      // Any one condition that holds makes the row apply.
      {"OSX:VIDEO:RAM/DEVICE:*:1024+/0863|POOR_PERFORMANCE|a\n", kVerdictPoorPerformance, true,
       "a"},
      // A GOOD row clears a finding of the same reasons only.
      {"OSX:VIDEO:RAM:*:511-|POOR_PERFORMANCE|a\nOSX:VIDEO:RAM:*:1+|GOOD|g\n", kVerdictGood, true,
       "a"},
      {"OSX:VIDEO:RAM:*:511-|POOR_PERFORMANCE|a\nOSX:VIDEO:DEVICE:*:1+|GOOD|g\n",
       kVerdictPoorPerformance, true, "a"},
      {"garbage\n\nOSX:VIDEO:RAM:*:511-|POOR_PERFORMANCE\n", kVerdictGood, false, ""},
  };
  Device(0x10DE, 0x0863, 256);
  // No case calls ShowWarning, so nothing is remembered that could change shouldWarn for a later
  // case with the same device.
  for (const Case& c : cases) {
    Table(c.table);
    const SystemCheckRecord result = Check();
    EXPECT_EQ(result.resultCode, c.result) << c.table;
    EXPECT_EQ(result.shouldWarn, c.shouldWarn) << c.table;
    EXPECT_EQ(result.supportAddress, c.address) << c.table;
    EXPECT_EQ(result.vendorId, 0x10DEu);
    EXPECT_EQ(result.videoMemory, 256u);
  }
}

TEST_F(HardwareCheckTest, LaterDevicesAreJudgedOnlyWhileTheEarlierOnesFailed) {
  Table("OSX:VIDEO:DEVICE:*:0111|HARDWARE_UNSUPPORTED|fail\n"
        "OSX:VIDEO:RAM:*:511-|POOR_PERFORMANCE|poor\n");
  Device(0x10DE, 0x0111, 1024, "Old");
  Device(0x1002, 0x0222, 256, "Small");
  // Old fails on the first row, so the check moves on to Small, whose 256 MiB meets the second
  // row. The record describes the device judged last.
  SystemCheckRecord result = Check();
  EXPECT_EQ(result.model, "Small");
  EXPECT_EQ(result.resultCode, kVerdictPoorPerformance);

  facts.pci.clear();
  facts.displays.clear();
  // No row applies to Fine, which makes it GOOD and ends the judging before Old could fail.
  Device(0x1002, 0x0333, 1024, "Fine");
  Device(0x10DE, 0x0111, 1024, "Old");
  result = Check();
  EXPECT_EQ(result.model, "Fine");
  EXPECT_EQ(result.resultCode, kVerdictGood);
  // Both devices are logged, the second one unjudged.
  const std::string log = Testing::ReadFile(GetLogPath());
  // The log also holds the first check, where Old was judged. The "---" under Compatibility can
  // therefore come only from the second check.
  EXPECT_NE(log.find("Model: Old\n\tVendor: 10DE\n\tDevice: 0111\n\tRenderer: 0\n\tRAM: 1024\n"
                     "\tShader Model: 0.0.0.0\n\tDriver: \n\tDriver Version: 0.0.0.0\n"
                     "\tCompatibility: ---\n"),
            std::string::npos)
      << log;
}

TEST_F(HardwareCheckTest, NoTableOrNoDeviceGivesNoVerdict) {
  Device(0x10DE, 0x0863, 256);
  // There is a device here but no table yet; the second half turns this round, with a table and no
  // device.
  EXPECT_FALSE(Check(0).shouldWarn);
  facts.pci.clear();
  Table("OSX:VIDEO:RAM:*:511-|POOR_PERFORMANCE|a\n");
  EXPECT_EQ(Check(0).resultCode, kVerdictNone);
  EXPECT_TRUE(Testing::ReadFile(GetLogPath()).empty());  // nothing logged without devices
}

TEST_F(HardwareCheckTest, AWarningIsShownOnceAndTheSupportPageEndsTheLaunch) {
  Table("OSX:VIDEO:RAM:*:511-|POOR_PERFORMANCE|http://support/poor\n");
  Device(0x10DE, 0x0863, 256, "GeForce");
  SystemCheckRecord result = Check();
  ASSERT_TRUE(result.shouldWarn);
  // The key carries the vendor, the device and the driver version, so a changed card or an updated
  // driver is warned about afresh.
  EXPECT_EQ(HardwareAndDriverCheck::ResultKey(result), "1;10DE;0863;0.0.0.0;6");
  EXPECT_TRUE(HardwareAndDriverCheck::ShowWarning(result, *entry));  // "no": play
  ASSERT_EQ(g_prompts.size(), 1u);
  EXPECT_TRUE(g_prompts[0].question);
  EXPECT_EQ(g_prompts[0].text,
            "Your system does not meet our minimum recommended specs for Tales of Emberfal and "
            "the gameplay experience may be poor. Do you want to visit the Quillmar support site "
            "for more information?\r\n\r\nOperating System: Linux 6.1.0\r\nVideo Card: GeForce");
  // The answer "no" is enough to remember the warning, under a settings name of the product's own.
  EXPECT_EQ(QSettings(QSettings::NativeFormat, QSettings::UserScope, "Quillmar",
                      "Launcher.DriverInfo-qor")
                .value("1;10DE;0863;0.0.0.0;6")
                .toString()
                .toStdString(),
            "warned");
  // The same device now finds its key in the settings, so the check itself turns the warning off
  // before any prompt is considered.
  EXPECT_FALSE(Check().shouldWarn);
  EXPECT_TRUE(opener.Opened().empty());

  // Another device forms another key: shown again; taking the support page ends the launch.
  facts.pci[0].deviceId = 0x0864;
  result = Check();
  ASSERT_TRUE(result.shouldWarn);
  g_promptAnswer = true;
  EXPECT_FALSE(HardwareAndDriverCheck::ShowWarning(result, *entry));
  EXPECT_EQ(opener.Opened(), (std::vector<std::string>{"http://support/poor"}));
}

TEST_F(HardwareCheckTest, AFailureIsShownEveryTimeWithOneButton) {
  Table("OSX:VIDEO:DEVICE/DRIVER:*:0863/1.0+|DRIVER_UNSUPPORTED|http://support/driver\n");
  Device(0x10DE, 0x0863, 256, "GeForce");
  const SystemCheckRecord result = Check();
  ASSERT_EQ(result.resultCode, kVerdictUnsupported);
  EXPECT_TRUE(HardwareAndDriverCheck::ShowWarning(result, *entry));  // closed: play
  // Unlike a poor-performance warning, a failure is not remembered, so the next check warns again.
  EXPECT_TRUE(Check().shouldWarn);
  g_promptAnswer = true;
  EXPECT_FALSE(HardwareAndDriverCheck::ShowWarning(result, *entry));
  ASSERT_EQ(g_prompts.size(), 2u);
  EXPECT_FALSE(g_prompts[0].question);
  EXPECT_EQ(g_prompts[0].text,
            "We have detected that your video driver is not compatible with Tales of Emberfal."
            "\r\n\r\nOperating System: Linux 6.1.0\r\nVideo Card: GeForce");
  // The copy changes nothing but the reasons, which shows that they choose between the driver text
  // and the card text.
  SystemCheckRecord card = result;
  card.reasonCount = 1;
  card.reasons[0] = kCategoryDevice;
  // The first 60 characters reach just into the product's title, enough to tell the card text from
  // the driver text.
  EXPECT_EQ(HardwareAndDriverCheck::WarningText(card).left(60).toStdString(),
            "We have detected that your video card is not supported by Ta");
  // The search for the last tab picks out the report's final line.
  EXPECT_EQ(HardwareAndDriverCheck::ReportText(result).substr(
                HardwareAndDriverCheck::ReportText(result).rfind("\t")),
            "\tCompatibility: Failed (Reason: 4, Compatibility Code: 5)\n");
  // The copy still has shouldWarn set and the prompt would still answer true; the GOOD code alone
  // keeps the prompt away and lets the launch go on.
  card.resultCode = kVerdictGood;
  EXPECT_TRUE(HardwareAndDriverCheck::ShowWarning(card, *entry));
  EXPECT_EQ(g_prompts.size(), 2u);  // nothing to show for GOOD
}

// ---- The graphics stack of this platform ----

TEST(VideoDriverFieldsTest, TheGraphicsStacksAnswersFillTheDriverFields) {
  using Quillmar::Platform::DrmDriverFacts;
  using Quillmar::Platform::RendererFacts;
  struct Case {
    const char* name;
    std::optional<RendererFacts> renderer;
    std::optional<DrmDriverFacts> drm;
    const char* label;
    const char* driverName;
    std::array<uint16_t, 4> version;
    uint32_t renderer_id;
    std::array<int32_t, 2> shading;
    const char* model;
  };
  const Case cases[] = {
      {"mesa on amdgpu",
       RendererFacts{"/dev/dri/card0", "0000:03:00.0", "radeonsi", "AMD",
                     "AMD Radeon RX 6600 (navy_flounder, LLVM 15.0.6, DRM 3.49, 6.1.0)",
                     "4.6 (Core Profile) Mesa 22.3.6", "4.60"},
       DrmDriverFacts{"amdgpu", 3, 49, 0}, "", "amdgpu", {22, 3, 6, 0}, kRendererAmd, {4, 60},
       "AMD Radeon RX 6600 (navy_flounder, LLVM 15.0.6, DRM 3.49, 6.1.0)"},
      {"the vendor's own driver",
       RendererFacts{"/dev/dri/card1", "0000:01:00.0", "", "NVIDIA Corporation",
                     "NVIDIA GeForce GTX 1060/PCIe/SSE2", "4.6.0 NVIDIA 535.54.03", "4.60 NVIDIA"},
       DrmDriverFacts{"nvidia-drm", 0, 0, 0}, "GP106 [GeForce GTX 1060]", "nvidia-drm",
       {535, 54, 3, 0}, kRendererNvidia, {4, 60}, "GP106 [GeForce GTX 1060]"},
      {"no context on the device: the kernel driver's version",
       std::nullopt, DrmDriverFacts{"i915", 1, 6, 20230929}, "", "i915", {1, 6, 65535, 0},
       kRendererIntel, {0, 0}, ""},
      {"a version without a vendor part",
       RendererFacts{"", "", "virgl", "Mesa", "virgl (llvmpipe)", "3.3 (Core Profile)", "3.30"},
       std::nullopt, "", "virgl", {0, 0, 0, 0}, kRendererVirtual, {3, 30}, "virgl (llvmpipe)"},
      {"the software renderer",
       RendererFacts{"", "", "swrast", "Mesa/X.org", "llvmpipe (LLVM 15.0.6, 256 bits)",
                     "4.5 (Compatibility Profile) Mesa 22.3.6", "4.50"},
       std::nullopt, "", "swrast", {22, 3, 6, 0}, kRendererSoftware, {4, 50},
       "llvmpipe (LLVM 15.0.6, 256 bits)"},
  };
  for (const Case& c : cases) {
    // A missing renderer is passed as a null pointer, which the mapping has to accept.
    const VideoDriverFields fields =
        MapVideoDriver(c.label, c.renderer ? &*c.renderer : nullptr, c.drm);
    EXPECT_EQ(fields.driverName, c.driverName) << c.name;
    // Both sides become vectors so that the elements are compared and printed on a mismatch.
    EXPECT_EQ(std::vector<uint16_t>(std::begin(fields.driverVersion), std::end(fields.driverVersion)),
              std::vector<uint16_t>(c.version.begin(), c.version.end()))
        << c.name;
    EXPECT_EQ(fields.rendererId, c.renderer_id) << c.name;
    EXPECT_EQ(fields.shadingLanguage[0], c.shading[0]) << c.name;
    EXPECT_EQ(fields.shadingLanguage[1], c.shading[1]) << c.name;
    EXPECT_EQ(fields.model, c.model) << c.name;
  }
}

// Three rows of a product's table judged on devices that the graphics stack describes: the
// driver version, the shading-language version and the renderer family are known now.
TEST_F(HardwareCheckTest, RowsOnTheDriverShadingLanguageAndRendererApplyToTheStacksAnswers) {
  // Version 21.3.9 meets "22.0-" and 23.2.1 does not; the row is also limited to vendor 1002, so
  // the other vendors' Mesa is not judged by it. GLSL 3.30 meets "4.0-", while 4.30 and 4.60 lie
  // above it.
  Table("OSX:VIDEO:DRIVER:1002:22.0-|DRIVER_OUT_OF_DATE|http://support/mesa\n"
        "OSX:VIDEO:SHADER_MODEL:*:4.0-|POOR_PERFORMANCE|http://support/glsl\n"
        "OSX:VIDEO:RENDERER:*:22000|DRIVER_INCOMPATIBLE|http://support/nvidia\n");
  struct Case {
    const char* name;
    uint32_t vendor;
    const char* eglDriver;
    const char* glVersion;
    const char* shading;
    int32_t result;
    const char* address;
    const char* driverVersion;
  };
  const Case cases[] = {
      {"an old Mesa on AMD", 0x1002, "radeonsi", "4.6 (Core Profile) Mesa 21.3.9", "4.60",
       kVerdictDriverOutOfDate, "http://support/mesa", "21.3.9.0"},
      {"a current Mesa on AMD", 0x1002, "radeonsi", "4.6 (Core Profile) Mesa 23.2.1", "4.60",
       kVerdictGood, "", "23.2.1.0"},
      {"an OpenGL 3.3 device", 0x8086, "crocus", "3.3 (Core Profile) Mesa 22.3.6", "3.30",
       kVerdictPoorPerformance, "http://support/glsl", "22.3.6.0"},
      {"the NVIDIA family", 0x10DE, "nouveau", "4.3 (Core Profile) Mesa 22.3.6", "4.30",
       kVerdictDriverIncompatible, "http://support/nvidia", "22.3.6.0"},
  };
  for (const Case& c : cases) {
    // Both lists are replaced for each case, and the two entries share one PCI address because the
    // renderer belongs to that device.
    facts.pci = {{0x030000, c.vendor, 0x1234, "", "0000:01:00.0"}};
    graphics.renderers = {{"/dev/dri/card0", "0000:01:00.0", c.eglDriver, "vendor", "renderer",
                           c.glVersion, c.shading}};
    const SystemCheckRecord result = Check();
    EXPECT_EQ(result.resultCode, c.result) << c.name;
    EXPECT_EQ(result.supportAddress, c.address) << c.name;
    EXPECT_EQ(result.driverVersion.ToString(), c.driverVersion) << c.name;
    // The controller has no model text of its own here, so the renderer's string is used.
    EXPECT_EQ(result.model, "renderer") << c.name;
  }
}

// This machine's own graphics stack, through EGL: Mesa answers an offscreen context (on a
// machine without a GPU its software renderer). Without a display controller there is no video
// device, which the check answers as unknown hardware: no verdict, the game starts.
TEST_F(HardwareCheckTest, ThisMachinesMesaAnswersAndAMachineWithoutAGpuIsUnknownHardware) {
  // Null removes the fakes, so the calls below reach the real machine.
  Quillmar::Platform::SetGraphicsStackForTesting(nullptr);
  Quillmar::Platform::SetSystemFactsForTesting(nullptr);
  const auto renderers = Quillmar::Platform::GetGraphicsStack().Renderers();
  ASSERT_FALSE(renderers.empty()) << "no EGL renderer: install libegl-mesa0 and libgl1-mesa-dri";
  for (const auto& renderer : renderers) {
    std::printf("renderer: %s | %s | %s | GLSL %s | EGL driver %s | %s\n", renderer.glVendor.c_str(),
                renderer.glRenderer.c_str(), renderer.glVersion.c_str(),
                renderer.glShadingLanguage.c_str(), renderer.eglDriver.c_str(),
                renderer.drmNode.empty() ? "no DRM node" : renderer.drmNode.c_str());
    // No kernel driver is passed, so a driver version can come only from the renderer's own
    // strings.
    const VideoDriverFields fields = MapVideoDriver("", &renderer, std::nullopt);
    EXPECT_GT(fields.shadingLanguage[0], 0);
    // The version is demanded of Mesa alone, since other drivers may word theirs differently.
    if (renderer.glVersion.find("Mesa") != std::string::npos) {
      EXPECT_GT(fields.driverVersion[0], 0);
    }
  }
  VideoDeviceList devices;
  // Finding no device is still a successful call; the count tells the difference.
  ASSERT_TRUE(SystemInfo::VideoDevices(&devices));
  // With a table saved, an answer of 0 below must come from the missing device and not from a
  // missing table.
  Table("OSX:VIDEO:RENDERER:*:20400|POOR_PERFORMANCE|http://support/software\n");
  if (devices.count == 0) {
    const SystemCheckRecord result = Check(0);
    EXPECT_FALSE(result.shouldWarn);
    EXPECT_EQ(result.resultCode, 0);
    std::printf("no display controller: unknown hardware, no verdict\n");
  } else {
    // The verdict depends on the machine, so it is printed and not checked; only the answer 1 is
    // required.
    const SystemCheckRecord result = Check();
    std::printf("%s", HardwareAndDriverCheck::ReportText(result).c_str());
  }
  // The fakes go back in before the fixture is torn down, the state its scoped members left at the
  // start.
  Quillmar::Platform::SetGraphicsStackForTesting(&graphics);
  Quillmar::Platform::SetSystemFactsForTesting(&facts);
}

}  // namespace
}  // namespace Corvane
