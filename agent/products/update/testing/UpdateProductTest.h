// A product test with the services of this folder over the scripted ones, two attempts per
// download (so that a bad file fails quickly) and a recording installer engine. Its downloads
// are real, on loopback: it runs on the system's clock, not the log fixture's fake one, whose
// sleeps (every poll of an event wait) let the downloads' time-outs pass early on a busy machine.
// Its temporary folder is its own: downloads are made there, and the installer component removes
// there what earlier downloads of the same product left, which in the machine's temporary folder
// would be the downloads of other tests running beside it (their products are named alike).
#pragma once

#include <sys/stat.h>

#include <memory>

#include "agent/products/testing/ProductTestSupport.h"
#include "agent/products/update/UpdateServices.h"
#include "agent/products/update/testing/UpdateTestSupport.h"
#include "agent/service/settings/Settings.h"
#include "platform/KnownFolders.h"
#include "platform/MonotonicClock.h"

namespace Vedev::Testing {

class UpdateProductTest : public ProductTest {
 protected:
  void SetUp() override {
    ProductTest::SetUp();
    mkdir(Path("temporary").c_str(), 0700);
    Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kTemporaryItems,
                                                 Path("temporary"));
    Settings::Instance().SetText(R"(<c><setting name="url_retry" value="2"/></c>)");
    ProductServices services = ScriptedServices(m_script, &m_settings);
    InstallUpdateServices(services);
    SetProductServices(services);
    m_installer = std::make_shared<RecordingInstaller>();
    SetInstallerEngine(m_installer);
  }
  void TearDown() override {
    SetInstallerEngine(nullptr);
    Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kTemporaryItems,
                                                 "");
    ProductTest::TearDown();
  }

  Quillmar::Platform::ScopedMonotonicClockForTesting m_systemClock{nullptr};
  std::shared_ptr<RecordingInstaller> m_installer;
};

}  // namespace Vedev::Testing
