// A product test with the services of this folder over the scripted ones, two attempts per
// download (so that a bad file fails quickly) and a recording installer engine. Its downloads
// are real, on loopback: it runs on the system's clock, not the log fixture's fake one, whose
// sleeps (every poll of an event wait) let the downloads' time-outs pass early on a busy machine.
#pragma once

#include <memory>

#include "agent/products/tests/ProductTestSupport.h"
#include "agent/products/update/UpdateServices.h"
#include "agent/products/update/tests/UpdateTestSupport.h"
#include "agent/service/settings/Settings.h"
#include "platform/MonotonicClock.h"

namespace Vedev::Testing {

class UpdateProductTest : public ProductTest {
 protected:
  void SetUp() override {
    ProductTest::SetUp();
    Settings::Instance().SetText(R"(<c><setting name="url_retry" value="2"/></c>)");
    ProductServices services = ScriptedServices(m_script, &m_settings);
    InstallUpdateServices(services);
    SetProductServices(services);
    m_installer = std::make_shared<RecordingInstaller>();
    SetInstallerEngine(m_installer);
  }
  void TearDown() override {
    SetInstallerEngine(nullptr);
    ProductTest::TearDown();
  }

  Quillmar::Platform::ScopedMonotonicClockForTesting m_systemClock{nullptr};
  std::shared_ptr<RecordingInstaller> m_installer;
};

}  // namespace Vedev::Testing
