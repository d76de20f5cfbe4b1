// A product test with the services of this folder over the scripted ones, two attempts per
// download (so that a bad file fails quickly) and a recording installer engine.
#pragma once

#include <memory>

#include "agent/products/tests/ProductTestSupport.h"
#include "agent/products/update/UpdateServices.h"
#include "agent/products/update/tests/UpdateTestSupport.h"
#include "agent/service/settings/Settings.h"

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

  std::shared_ptr<RecordingInstaller> m_installer;
};

}  // namespace Vedev::Testing
