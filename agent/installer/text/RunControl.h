// The seam through which the installer's own helpers reach the running install: asking for the
// run to be cancelled, and setting the error message and code that the Vedev reads after the run.
// The installer run installs its implementation for the length of a run; until then (and in
// tests that install none) nothing answers and the calls do nothing.
#pragma once

#include <cstdint>
#include <string>

namespace Installer {

class IRunControl {
 public:
  virtual ~IRunControl() = default;
  // Asks the run to cancel (refused by the run while it commits its changes).
  virtual void RequestCancel() = 0;
  // Sets the run's error message; a non-zero code also becomes its last error code.
  virtual void SetErrorMessage(int32_t code, const std::string& text) = 0;
};

// The installed control, or one that does nothing. Any installer thread.
IRunControl& GetRunControl();
// Installs `control` (null: none) and answers the previous one. The caller keeps it alive while
// it is installed; install it before the run's threads start.
IRunControl* SetRunControl(IRunControl* control);

}  // namespace Installer
