// What the set-up helpers need of the running install, behind one interface: the engine (cancel
// requests, the run's end), the progress record (impediments, requirement texts, error messages)
// and the phases (the space the install needs). The installer run installs its implementation
// for the length of a run; until then the defaults below answer, which also serve the tests that
// install none. The product's own rules are a separate seam (ProductRules.h).
//
// Any installer thread may call; the implementation must allow that.
#pragma once

#include <cstdint>
#include <string>

namespace Installer {

class ISetupHooks {
 public:
  virtual ~ISetupHooks() = default;

  // The run was asked to stop (default false).
  virtual bool IsCancelRequested() = 0;
  // The engine's end-of-run bookkeeping after a failed set-up step (default nothing).
  virtual void ReportComplete() = 0;
  // The progress record's impediment, its three requirement texts (slot 0 to 2) and its error
  // message; a non-zero code also becomes the last error code (default: the error message goes
  // to the installer's run control, the rest nowhere).
  virtual void SetImpediment(int32_t code, const std::string& text) = 0;
  virtual void ClearImpediment() = 0;
  virtual void SetRequirementText(int slot, const std::string& text) = 0;
  virtual void SetErrorMessage(int32_t code, const std::string& text) = 0;
  // The bytes the install will write (the phases' estimate; default 0).
  virtual uint64_t RequiredSpace() = 0;
  // The engine's reset between runs (default nothing).
  virtual void ResetEngineState() = 0;
  // Starts the engine's install with the options text (parameter slot 5); its answer (default
  // false: no engine).
  virtual bool StartEngine(const std::string& options) = 0;
};

// The installed hooks, or the defaults.
ISetupHooks& GetSetupHooks();
// Installs `hooks` (null: the defaults) and answers the previous ones. The caller keeps them
// alive while installed; install before the run's threads start.
ISetupHooks* SetSetupHooks(ISetupHooks* hooks);

// The default behaviour, for implementations that change only part of it.
class DefaultSetupHooks : public ISetupHooks {
 public:
  bool IsCancelRequested() override { return false; }
  void ReportComplete() override {}
  void SetImpediment(int32_t code, const std::string& text) override {}
  void ClearImpediment() override {}
  void SetRequirementText(int slot, const std::string& text) override {}
  void SetErrorMessage(int32_t code, const std::string& text) override;
  uint64_t RequiredSpace() override { return 0; }
  void ResetEngineState() override {}
  bool StartEngine(const std::string& options) override { return false; }
};

}  // namespace Installer
