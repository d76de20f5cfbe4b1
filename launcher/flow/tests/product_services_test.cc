// The program's services bound to the product layer, as the windows meet them: the real sound
// player on the fake audio output, the real product object of the current code.
#include "launcher/flow/app/ProductServices.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "launcher/product/ProductRegistry.h"
#include "launcher/product/Resources.h"
#include "launcher/product/tests/OggTestEncoder.h"
#include "launcher/ui/Widgets.h"
#include "launcher/ui/tests/UiTestSupport.h"
#include "platform/audio/AudioOutput.h"

namespace Corvane::Testing {
namespace {

using Quillmar::Platform::FakeChannelRecord;

TEST(ProductServicesTest, AButtonPlaysItsSoundThroughThePlayerOnTheAudioOutput) {
  std::vector<std::string> arguments = {"/Apps/L.app", "--game=qor"};
  std::vector<char*> argv;
  int argc = 0;
  auto application = MakeOffscreenApplication(arguments, argv, argc);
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
    EXPECT_TRUE(output.WaitFor([](const std::vector<FakeChannelRecord>& channels) {
      return channels.size() == 1 && !channels[0].buffers.empty();
    }));
    services.ShutdownSound();
  }
  EXPECT_EQ(dynamic_cast<ProductUiServices*>(&GetUiServices()), nullptr) << "not put back";
  ProductRegistry::ResetForTesting();
}

}  // namespace
}  // namespace Corvane::Testing
