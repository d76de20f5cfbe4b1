// The rules of the online service's desktop client and of a fourth product that no product code
// selects: a fixed bootstrap list, no streaming, a version check that always passes, and a
// set-up that marks a clean install.
#pragma once

#include "agent/installer/rules/BaseProductRules.h"

namespace Installer {

class ClientProductRules : public BaseProductSpecific {
 public:
  InstallerStatus SetupProduct() override;
  std::string ShortProductCode() override { return m_shortCode; }
  Version::ComponentRegistry* ProductConfig() override;

 protected:
  ClientProductRules(const char* bundleName, const char* shortCode, int32_t productKind);

 private:
  const char* m_shortCode;
  int32_t m_productKind;
};

class CorvaneProductSpecific final : public ClientProductRules {
 public:
  CorvaneProductSpecific() : ClientProductRules("SorvendaleClient.app", "clnt", 5) {}
};

// Its registry kind (6) has no blueprints: a registry built for it is empty.
class MirelleProductSpecific final : public ClientProductRules {
 public:
  MirelleProductSpecific() : ClientProductRules("mirelle.app", "mirl", 6) {}
};

}  // namespace Installer
