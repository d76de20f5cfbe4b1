// Fuzz target of the install journal reader: any file content.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "agent/installer/conflicts/CommitJournal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<Installer::JournalEntry> entries;
  Installer::CommitJournal::Parse(std::string(reinterpret_cast<const char*>(data), size), &entries);
  return 0;
}
