/*
 * Turns thread registers into printable stacks: CaptureRegisters fills a ThreadRecord, the walk
 * follows saved frame pointers from it into a ThreadFrames entry, and WriteThreadFrames names each
 * program counter and writes a line. CollectModules is a separate path that filters, sorts and
 * prints the loaded images. The large tables are static and carry no lock here, so
 * SuspendAndCaptureThreads and CollectModules must each be run by one thread at a time.
 */
#include "core/System/Debug/StackCrawl.h"

#include <algorithm>
#include <cstring>

#include "core/System/String/String.h"
#include "platform/LoadedImages.h"

namespace Quillmar::Debug {

namespace {

constexpr uint64_t kPointerSize = sizeof(void*);

// The program counter of the caller of this function.
__attribute__((noinline)) uint64_t CallerPC() {
  // Level 0 is this function's own return address, a position inside CaptureThread. Inlined, it
  // would name a place one call further out.
  return reinterpret_cast<uintptr_t>(__builtin_return_address(0));
}

// The stack report's thread table and the stop list: too large for a stack that may be the
// alternate signal stack, and used by one report at a time.
Platform::ThreadState g_states[Platform::kMaxFrozenThreads];
ThreadRecord g_scratchRecord;

}  // namespace

// Sets registerCount back to 0 as well, which matters because CaptureRegisters appends behind
// whatever the record already holds.
void ClearThreadRecord(ThreadRecord* record) {
  if (record != nullptr) *record = ThreadRecord();
}

void CaptureRegisters(ThreadRecord* record, const Platform::RegisterSet& registers,
                      int32_t thread) {
  if (record == nullptr) return;
  if (registers.count > 0) {
    // Registers that do not fit into the 128 entries are dropped without a sign to the caller.
    for (int32_t i = 0; i < registers.count && record->registerCount < kMaxThreadRegisters; ++i) {
      const Platform::Register& from = registers.entries[i];
      RegisterEntry& to = record->registers[record->registerCount++];
      // A 64-bit register gets 2 | 64 = 66; one of another width is recorded as 32 bits wide, 2 |
      // 32 = 34.
      to.kind = static_cast<uint8_t>(2 | (from.width == 64 ? 64 : 32));
      String::Copy(to.name, from.name, sizeof to.name);
      to.value = from.value;
    }
    record->stackPointer = registers.sp;
    record->framePointer = registers.fp;
    record->instructionPointer = registers.pc;
  }
  record->threadPort = static_cast<uint32_t>(thread);
}

// Copies the range piecewise into a scratch buffer and throws the bytes away: 2500 bytes are read
// as 1024, 1024 and 452. The first failing piece ends the test, and a size of 0 answers true
// without touching the address.
bool IsReadable(uint64_t address, size_t size) {
  uint8_t scratch[1024];
  while (size > 0) {
    const size_t chunk = std::min(size, sizeof scratch);
    if (!Platform::GetFaultSignals().ReadMemory(address, scratch, chunk)) return false;
    address += chunk;
    size -= chunk;
  }
  return true;
}

namespace StackCrawl {

// Kept out of line so that __builtin_frame_address(0) gives a frame of its own, which the extra
// skip below counts on.
__attribute__((noinline)) uint32_t CaptureThread(ThreadFrames* entry, Frame* frames,
                                                 uint32_t maximum, const ThreadRecord* record,
                                                 uint32_t skip) {
  if (entry == nullptr || frames == nullptr) return 0;
  uint64_t pc = 0, fp = 0, slot = 0;
  if (record != nullptr) {
    // Registers of another thread or of a fault. Without a frame pointer (stopped in a leaf
    // function, or in code built without frame pointers, where the chain starts at 0) only the
    // position itself is known: that one frame is the walk, whatever the skip.
    pc = record->instructionPointer;
    fp = record->framePointer;
    slot = record->stackPointer;
    entry->threadPort = record->threadPort;
    if (fp == 0) {
      uint32_t count = 0;
      // No room or no position gives zero frames, which still counts as a finished walk.
      if (maximum > 0 && pc != 0) {
        frames[0] = Frame();
        frames[0].pc = pc;
        frames[0].slot = slot;
        count = 1;
      }
      entry->frameCount = count;
      return count;
    }
  } else {
    // Our own frame is the first one walked: leave it out.
    fp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    slot = fp;
    pc = CallerPC();
    ++skip;
    entry->threadPort = static_cast<uint32_t>(Platform::GetFaultSignals().CurrentThread());
  }

  uint32_t count = 0;
  // step counts the frames passed and count the frames recorded, so the first `skip` frames are
  // followed without being stored. A maximum of 0 never enters the loop.
  for (uint32_t step = 0; count < maximum;) {
    if (step >= skip) {
      Frame& frame = frames[count++];
      frame = Frame();
      frame.pc = pc;
      frame.fp = fp;
      frame.slot = slot;
      if (count >= maximum) break;
    }
    uint64_t words[2];
    // A frame pointer addresses two words: the caller's saved frame pointer, then the return
    // address into the caller.
    if (!Platform::GetFaultSignals().ReadMemory(fp, words, sizeof words)) break;
    const uint64_t next = words[0];
    // Callers lie at higher addresses, so the chain has to climb in aligned steps. This ends the
    // walk at a saved pointer of 0 and prevents loops in a damaged chain. The return address
    // beside a refused pointer is not recorded.
    if (next % kPointerSize != 0 || next <= fp) break;
    if (++step >= kMaxWalkSteps) break;
    pc = words[1];
    // With 8-byte pointers and fp 0x1000, the return address just read came from 0x1008.
    slot = fp + kPointerSize;
    fp = next;
  }
  entry->frameCount = count;
  return count;
}

uint32_t CaptureFromContext(ThreadFrames* entry, Frame* frames, const ThreadRecord* record,
                            uint32_t skip) {
  // The added step drops one more frame. With skip 0 and a record that has a frame pointer,
  // recording begins at the first return address, not at the record's own position.
  return CaptureThread(entry, frames, kMaxThreadFrames, record, skip + 1);
}

uint32_t CaptureFromContext(ThreadFrames* entry, const ThreadRecord* record, uint32_t skip) {
  return entry == nullptr ? 0 : CaptureFromContext(entry, entry->frames, record, skip);
}

}  // namespace StackCrawl

// `entries` needs room for kMaxReportThreads. A stopped thread may hold the heap's lock or the
// symbol mutex, so the loop gathers raw addresses and leaves the names to WriteThreadFrames.
uint32_t SuspendAndCaptureThreads(ThreadFrames* entries, int32_t leftOut) {
  if (entries == nullptr) return 0;
  Platform::FaultSignals& faults = Platform::GetFaultSignals();
  const size_t listed = faults.Freeze(g_states, Platform::kMaxFrozenThreads);
  uint32_t count = 0;
  for (size_t i = 0; i < listed && count < kMaxReportThreads; ++i) {
    const Platform::ThreadState& state = g_states[i];
    if (state.thread == leftOut) continue;
    ThreadFrames& entry = entries[count++];
    entry = ThreadFrames();
    entry.threadPort = static_cast<uint32_t>(state.thread);
    // A thread whose registers could not be taken keeps its entry, with its port and zero frames,
    // so it still counts in the report.
    if (!state.captured) continue;
    ClearThreadRecord(&g_scratchRecord);
    CaptureRegisters(&g_scratchRecord, state.registers, state.thread);
    // The walk is read straight from the registers: the thread's own frames are not skipped.
    StackCrawl::CaptureThread(&entry, entry.frames, kMaxThreadFrames, &g_scratchRecord, 0);
  }
  // Nothing may return between Freeze and this call, or the other threads would stay stopped.
  faults.Thaw();
  return count;
}

// For pc 0x1234, symbol "main" and offset 18 the line is "0x1234" with blanks up to 32 characters,
// then " main+18". A buffer larger than kSymbolLineSize is still filled only to that size.
void FormatSymbolLine(const Frame& frame, const SymbolResult& symbol, char* line, size_t size) {
  if (line == nullptr || size == 0) return;
  const size_t limit = std::min(size, kSymbolLineSize);
  String::Format(line, limit, "0x%llx ", static_cast<unsigned long long>(frame.pc));
  if (symbol.symbol[0] == '\0' && symbol.offset == 0) return;
  String::PadToWidth(line, limit, 32, ' ');
  char tail[kSymbolLineSize];
  String::Format(tail, sizeof tail, " %s+%u", symbol.symbol, symbol.offset);
  String::Append(line, tail, limit);
}

void WriteThreadFrames(ILogWriter* writer, const ThreadFrames& entry) {
  if (writer == nullptr) return;
  // The count is cut to the array's 50 entries whatever the entry claims: a frameCount of 70
  // writes 50 lines.
  const uint32_t count = std::min<uint32_t>(std::min(entry.frameCount, kMaxThreadFrames), 128);
  for (uint32_t i = 0; i < count; ++i) {
    SymbolResult symbol;
    SymbolizeAddress(&symbol, entry.frames[i].pc, 0);
    char line[kSymbolLineSize];
    FormatSymbolLine(entry.frames[i], symbol, line, sizeof line);
    // The line is passed as an argument because a C++ name can hold a percent sign, as "operator%"
    // does, which must not be read as a format.
    writer->Write("%s", line);
  }
}

void SymbolizeAddress(SymbolResult* result, uint64_t address, uint32_t flags) {
  if (result == nullptr) return;
  *result = SymbolResult();
  if ((flags & 1) != 0) return;
  int32_t offset = 0;
  // The answer can be ignored: a failure leaves an empty name and offset 0, which FormatSymbolLine
  // prints as the bare address.
  StackCrawl::Symbolize(address, result->symbol, sizeof result->symbol, &offset);
  result->offset = static_cast<uint32_t>(offset);
}

// ---- Module list ----

namespace {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};
};

struct ModuleRecord {
  uint64_t loadAddress = 0;
  uint64_t textSize = 0;
  char path[256] = {};
  char second[256] = {};
  uint32_t first = 0;
  uint32_t secondNumber = 0;
  uint32_t third = 0;
  uint32_t optional = 0;
  Guid uuid;
};

// A mark may occur anywhere in the path, so "agl" also selects a file named Eagle.
constexpr const char* kModuleMarks[] = {"opengl", "sorvendale", "System/Library/Extensions", "agl"};

Platform::LoadedImage g_moduleImages[kMaxModules];
ModuleRecord g_modules[kMaxModules];

// The GUID whose printed form shows the 16 bytes in their stored order.
Guid GuidFromBytes(const uint8_t* bytes) {
  Guid guid;
  // Bytes 01 02 03 04 become 0x01020304, printed as 01020304. Shifting instead of copying makes
  // this independent of the machine's byte order, and the casts keep the top byte out of an int's
  // sign bit.
  guid.data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
               static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  guid.data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  guid.data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  std::memcpy(guid.data4, bytes + 8, 8);
  return guid;
}

bool Selected(const char* path) {
  for (const char* mark : kModuleMarks) {
    if (String::FindNoCase(path, mark, String::kNoLimit) != nullptr) return true;
  }
  return false;
}

}  // namespace

void CollectModules(ILogWriter* writer) {
  if (writer == nullptr) return;
  const size_t listed = Platform::GetLoadedImages().List(g_moduleImages, kMaxModules);
  size_t count = 0;
  for (size_t i = 0; i < listed; ++i) {
    const Platform::LoadedImage& image = g_moduleImages[i];
    if (!Selected(image.path)) continue;
    ModuleRecord& module = g_modules[count++];
    module = ModuleRecord();
    String::Copy(module.path, image.path, sizeof module.path);
    // An image without a load address is still listed, by path alone, with zero size and an
    // all-zero GUID; it sorts to the front.
    if (image.loadAddress == 0) continue;
    module.loadAddress = image.loadAddress;
    for (int32_t s = 0; s < image.segmentCount; ++s) {
      if (image.segments[s].executable) {
        module.textSize = image.segments[s].size;
        // The first executable segment alone gives the text size.
        break;
      }
    }
    if (image.hasIdentifier) module.uuid = GuidFromBytes(image.identifier);
  }
  // Records with equal load addresses, such as several at 0, come out in no fixed order.
  std::sort(g_modules, g_modules + count, [](const ModuleRecord& a, const ModuleRecord& b) {
    return a.loadAddress < b.loadAddress;
  });
  for (size_t i = 0; i < count; ++i) {
    const ModuleRecord& m = g_modules[i];
    char optional[16] = "";
    if (m.optional != 0) String::Format(optional, sizeof optional, " %8x", m.optional);
    writer->Write(
        "DBG-MODULE<0x%llx %08llx \"%s\" \"%s\" %u "
        "{%08x-%04x-%04x-%02x%02x%02x%02x%02x%02x%02x%02x} %u %u%s>",
        static_cast<unsigned long long>(m.loadAddress), static_cast<unsigned long long>(m.textSize),
        m.path, m.second, m.first, m.uuid.data1, m.uuid.data2, m.uuid.data3, m.uuid.data4[0],
        m.uuid.data4[1], m.uuid.data4[2], m.uuid.data4[3], m.uuid.data4[4], m.uuid.data4[5],
        m.uuid.data4[6], m.uuid.data4[7], m.secondNumber, m.third, optional);
  }
}

}  // namespace Quillmar::Debug
