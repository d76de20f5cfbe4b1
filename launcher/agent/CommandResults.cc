#include "launcher/agent/CommandResults.h"

namespace Corvane {

int32_t InstallResult::ErrorCode() const {
  for (int32_t value : {status, folder.error, tome.error, languages.error, eula.error}) {
    if (value != 0) return value;
  }
  return 0;
}

void ThrowResultError(const CommandResult& result) {
  if (const auto* failure = dynamic_cast<const ErrorResult*>(&result)) throw failure->error;
  throw EngineException(kErrorMissingData);
}

}  // namespace Corvane
