// Feeds arbitrary bytes to the preference-file reader. What it reads must be written and read
// back to the same records.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shared/Registry/PreferenceFile.h"

using Quillmar::Registry::PreferenceRecord;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<PreferenceRecord> first;
  std::vector<std::string> problems;
  // Input the reader refuses ends here without a fault; only accepted input has records to
  // compare.
  if (!Quillmar::Registry::ParsePreferences(text, &first, &problems)) return 0;
  std::vector<PreferenceRecord> second;
  // The problems of the first reading stay in the vector and are not compared: single entries may
  // have been refused there. What counts is that the written text is accepted and gives the same
  // number of records.
  if (!Quillmar::Registry::ParsePreferences(Quillmar::Registry::PreferenceText(first), &second,
                                            &problems) ||
      second.size() != first.size())
    std::abort();
  // Records are compared position by position, so a change of order aborts too.
  for (size_t i = 0; i < first.size(); ++i) {
    if (first[i].displayKey != second[i].displayKey ||
        first[i].value.type != second[i].value.type ||
        first[i].value.number != second[i].value.number ||
        first[i].value.bytes != second[i].value.bytes)
      std::abort();
  }
  return 0;
}
