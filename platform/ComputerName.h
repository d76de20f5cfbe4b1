// The name of this computer as the system gives it.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

// ComputerName answers the computer's name (the host name on Linux). It keeps no state; the
// system implementation is process-wide and any thread may call it.
class ComputerName {
 public:
  virtual ~ComputerName() = default;

  // The name, or nothing when the system does not tell.
  virtual std::optional<std::string> Name() = 0;
};

ComputerName& GetComputerName();

// Puts `source` in place of the system's (nullptr puts it back); answers the previous one
// (nullptr for the system's). The caller keeps the fake alive while it is installed.
ComputerName* SetComputerNameForTesting(ComputerName* source);
using ScopedComputerNameForTesting =
    ScopedServiceForTesting<ComputerName, &SetComputerNameForTesting>;

// A fixed name set by a test (nothing = the system does not tell).
class FakeComputerName final : public ComputerName {
 public:
  explicit FakeComputerName(std::optional<std::string> name) : m_name(std::move(name)) {}
  std::optional<std::string> Name() override { return m_name; }

 private:
  std::optional<std::string> m_name;
};

}  // namespace Quillmar::Platform
