/*
 * Answers the host name from gethostname through a service slot, where a test can install its own
 * source.
 */
#include "platform/ComputerName.h"

#include <limits.h>
#include <unistd.h>

namespace Quillmar::Platform {

namespace {

class SystemComputerName final : public ComputerName {
 public:
  std::optional<std::string> Name() override {
    // gethostname is told of one byte less, so the last stays zero and ends even a cut name.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
    return std::string(name);
  }
};

ServiceSlot<ComputerName> g_slot;

}  // namespace

ComputerName& GetComputerName() {
  return g_slot.GetOrSystem<SystemComputerName>();
}

ComputerName* SetComputerNameForTesting(ComputerName* source) {
  return g_slot.Install(source);
}

}  // namespace Quillmar::Platform
