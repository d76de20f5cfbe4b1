// Arbitrary bytes as HET and BET table data, then lookups through whatever was accepted: no read
// may leave the decoded arrays.
#include <cstddef>
#include <cstdint>

#include "archive/Packages/Kavex/internal/ArchiveTables.h"
#include "archive/Packages/Kavex/internal/TableLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace K = Quillmar::Kavex;
  const size_t half = size / 2;
  K::HetTable het;
  K::BetTable bet;
  const bool hetOk = K::BuildHetFromData(data, half, &het);
  const bool betOk = K::BuildBetFromData(data + half, size - half, 0x1FC0, &bet);
  if (betOk) {
    K::BlockRecord record;
    for (uint32_t i = 0; i < bet.entryCount && i < 64; ++i) bet.GetEntry(i, &record);
  }
  if (hetOk && betOk) {
    het.FindName("a\\b.txt", bet);
    het.Find(0x0123456789ABCDEFull, bet);
  }
  return 0;
}
