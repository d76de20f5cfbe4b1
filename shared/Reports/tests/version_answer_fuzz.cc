// Reads any text as a version report answer against a fixed set of posted records: whatever the
// text, the read ends, every entry belongs to a posted record and no record is matched twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shared/Reports/VersionReport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Version::ProgramCode;
  Version::VersionAnswerState state;
  state.unmatched = {
      {ProgramCode::FromText("Qor"), ProgramCode::FromText("Game"), "/a", "1.2.3.4"},
      {ProgramCode::FromText("Qor"), ProgramCode::FromText("enUS"), "/b", "1.2.3.4"},
      {ProgramCode::FromText("K2"), ProgramCode::FromText("Game"), "/c", "2.0.0.0"},
  };
  Version::ReadVersionAnswer(state, std::string(reinterpret_cast<const char*>(data), size));
  if (state.current != nullptr) std::abort();
  if (state.unmatched.size() + state.answers.size() != 3) std::abort();
  return 0;
}
