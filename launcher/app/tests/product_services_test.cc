// The program's services bound to the product layer, as the windows meet them: the real sound
// player on the fake audio output, the real product object of the current code.
#include "launcher/app/ProductServices.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launcher/flow/LauncherPaths.h"
#include "launcher/flow/testing/WaitUntil.h"
#include "launcher/product/DriverTable.h"
#include "launcher/product/HardwareCheck.h"
#include "launcher/product/ProductRegistry.h"
#include "launcher/product/Resources.h"
#include "shared/Ogg/OggEncoding.h"
#include "launcher/ui/MainWindow.h"
#include "launcher/ui/UiLoader.h"
#include "launcher/ui/Widgets.h"
#include "launcher/ui/testing/UiTestSupport.h"
#include "platform/GraphicsStack.h"
#include "platform/OSInfo.h"
#include "platform/SystemFacts.h"
#include "platform/URLOpener.h"
#include "platform/audio/AudioOutput.h"
#include "platform/Testing/TempFolder.h"

namespace Corvane::Testing {
namespace {

using Shared::Ogg::EncodeOgg;

using Quillmar::Platform::FakeChannelRecord;

// Follows one click the whole way: the button asks the installed services for its sound, they find
// the resource and hand it to the sound player, which fills a channel of the fake output. The
// output and the resources are declared outside the inner block, so they outlive the services that
// use them.
TEST(ProductServicesTest, AButtonPlaysItsSoundThroughThePlayerOnTheAudioOutput) {
  TestApplication();
  ProductRegistry::ResetForTesting();
  ProductRegistry::Instance().SetCurrentProductCode("qor");
  Quillmar::Platform::FakeAudioOutput output;
  Quillmar::Platform::ScopedAudioOutputForTesting scopedOutput{&output};
  MemoryResourceSource resources;
  resources.resources[":PageLink.ogg"] = EncodeOgg(1, 8000, 2000);  // no ".wav": converted
  ScopedResourceSourceForTesting scopedResources{&resources};
  {
    ProductUiServices services;
    services.Install();
    EXPECT_EQ(&GetUiServices(), &services);

    QBPushButton button;
    button.resize(200, 60);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(100, 30));
    // Waits for the output instead of reading it once. Exactly one channel must be open, with at
    // least one buffer queued on it, so an extra channel does not pass either.
    EXPECT_TRUE(output.WaitFor([](const std::vector<FakeChannelRecord>& channels) {
      return channels.size() == 1 && !channels[0].buffers.empty();
    }));
    services.ShutdownSound();
  }
  // The services object is gone by now, so its address proves nothing. The check is on the type of
  // what is installed: no ProductUiServices may be left behind.
  EXPECT_EQ(dynamic_cast<ProductUiServices*>(&GetUiServices()), nullptr) << "not put back";
  ProductRegistry::ResetForTesting();
}

// The card's name, its memory and one row of the driver table together produce a warning. The
// fakes must be in place before the check runs, because it judges whatever they report.
TEST(ProductServicesTest, ADriverWarningIsAskedBeforePlayAndTheSupportPageEndsTheLaunch) {
  TestApplication();
  InitLauncherResources();
  Quillmar::Testing::TempFolder folder("launcher-services");
  // Qt applies this path only to QSettings objects created afterwards, so it is set before any
  // code under test opens its settings.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromStdString(folder.Path()));
  HardwareAndDriverCheck::SetSupportFolderForTesting(folder.Path() + "/Support");
  HardwareAndDriverCheck::ResetOsVersionForTesting();
  ProductHosts hosts;
  hosts.versionHost = "127.0.0.1:1";  // nobody answers: the local copy is the table
  SetProductHosts(hosts);
  ProductRegistry::ResetForTesting();
  ProductRegistry::Instance().SetCurrentProductCode("qor");
  Quillmar::Platform::FakeSystemFacts facts;
  Quillmar::Platform::ScopedSystemFactsForTesting scopedFacts{&facts};
  Quillmar::Platform::FakeGraphicsStack graphics;
  Quillmar::Platform::ScopedGraphicsStackForTesting scopedGraphics{&graphics};
  Quillmar::Platform::FakeOSInfo os({true, 6, 1, 0, "", ""});
  Quillmar::Platform::ScopedOSInfoForTesting scopedOs{&os};
  facts.pci.push_back({0x030000, 0x10DE, 0x0863, "GeForce", ""});
  Quillmar::Platform::DisplayFacts display;
  display.hasRenderer = true;
  // 256 shifted left by 20 is 268435456 bytes, or 256 MiB. That has to fall under the "511-" limit
  // of the table's only row, or there would be no warning to ask about.
  display.videoMemoryBytes = uint64_t{256} << 20;
  facts.displays.push_back(display);
  const std::string table = "OSX:VIDEO:RAM:*:511-|POOR_PERFORMANCE|http://support/poor\n";
  // The table is saved for the current product's entry, so the product code and the support folder
  // have to be set before this.
  HardwareAndDriverCheck::SaveDriverInfo(table.data(), table.size(), CurrentProductEntry());
  Quillmar::Platform::FakeURLOpener opener;
  Quillmar::Platform::ScopedURLOpenerForTesting scopedOpener{&opener};
  {
    ProductUiServices services;
    services.Install();
    PromptAnswerer prompts;
    prompts.Queue(true);  // yes: visit the support site
    // False means the launch must not go on: the yes queued above leads to the page named in the
    // table's row, not to the game.
    EXPECT_FALSE(GetUiServices().CheckSystemBeforePlay());
    ASSERT_EQ(prompts.texts.size(), 1u);
    EXPECT_TRUE(prompts.texts[0].contains(QStringLiteral("Video Card: GeForce")))
        << prompts.texts[0].toStdString();
    EXPECT_EQ(opener.Opened(), (std::vector<std::string>{"http://support/poor"}));
    // The warning was remembered: the next play goes ahead without asking.
    EXPECT_TRUE(GetUiServices().CheckSystemBeforePlay());
    EXPECT_EQ(prompts.texts.size(), 1u);
  }
  // These settings are static and would outlive the test, so they are put back for the tests that
  // follow in the same process.
  HardwareAndDriverCheck::SetWarningPrompt(nullptr);
  HardwareAndDriverCheck::SetSupportFolderForTesting("");
  SetProductHosts(ProductHosts());
  ProductRegistry::ResetForTesting();
}


// The registry is reset before each code, so no product entry is carried over from the code before
// it.
TEST(ProductServicesTest, EachProductsFontsLoadFromItsOwnResourceFolder) {
  TestApplication();
  InitLauncherResources();
  ProductUiServices services;
  services.Install();
  for (const char* code : {"qor", "gm3", "kv2_beta"}) {
    SCOPED_TRACE(code);
    ProductRegistry::ResetForTesting();
    ProductRegistry::Instance().SetCurrentProductCode(code);
    EXPECT_TRUE(GetUiServices().LoadFonts());
  }
  ProductRegistry::ResetForTesting();
  SetProductHooks(ProductHooks());
}

// For "qor_enus_x" the cut comes after "qor": "_ptr" goes in there and "_enus_x" follows
// unchanged. A code without an underscore simply gets "_ptr" at its end.
TEST(ProductServicesTest, PublicTestCodesTakeTheWordBeforeTheirFirstUnderscore) {
  const std::pair<const char*, const char*> cases[] = {
      {"qor", "qor_ptr"}, {"qor_beta", "qor_ptr_beta"}, {"qor_enus_x", "qor_ptr_enus_x"}};
  for (const auto& [code, expected] : cases) EXPECT_EQ(PublicTestProductCode(code), expected);
}

TEST(ProductServicesTest, PlayPublicTestStartsThePublicTestLauncherAndEndsThisOne) {
  TestApplication();
  InitLauncherResources();
  Quillmar::Testing::TempFolder folder("launcher-ptr");
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromStdString(folder.Path()));
  ProductRegistry::ResetForTesting();
  ProductRegistry::Instance().SetCurrentProductCode("qor");
  // The public-test Launcher: a program that notes its start.
  const std::string marker = folder.Path() + "/started";
  const std::string program = folder.Path() + "/Tales of Emberfal Public Test Launcher.app";
  // The stream is a temporary and closes at the end of this statement. Linux refuses to execute a
  // file that is still open for writing.
  std::ofstream(program) << "#!/bin/sh\necho started > '" << marker << "'\n";
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  {
    ProductUiServices services;
    services.Install();
    MainWindow window;
    QAction* play = nullptr;
    for (QAction* action : window.OptionsMenu()->actions()) {
      if (action->text() == "Play Public Test") play = action;
    }
    ASSERT_NE(play, nullptr);
    window.EnableMenus();
    EXPECT_FALSE(play->isEnabled());  // no public-test installation yet
    CurrentProductEntry().publicTestFolder = folder.Path();
    // The action's enabled state is worked out by EnableMenus, so it is called again after the
    // folder has changed.
    window.EnableMenus();
    ASSERT_TRUE(play->isEnabled());
    QSignalSpy exit(&window, &MainWindow::userRequestedExit);
    play->trigger();
    EXPECT_EQ(exit.count(), 1);
    // The script runs as a process of its own, so its marker may appear only after trigger() has
    // returned.
    EXPECT_TRUE(WaitUntil([&] { return std::ifstream(marker).good(); }, 5000));
  }
  ProductRegistry::ResetForTesting();
  SetProductHooks(ProductHooks());
}

}  // namespace
}  // namespace Corvane::Testing
