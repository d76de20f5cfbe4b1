// Thread registers, frame-pointer walks that never trust memory, symbol names for code
// addresses, and the list of selected loaded images: the machinery behind the crash report's
// register, thread and module sections.
//
// Walks read foreign stack memory only through the platform's checked read, so a damaged stack
// ends a walk instead of faulting. Symbol names come from the images' own symbol tables
// (loaded per image segment on the first miss and kept for the life of the process) and are
// demangled by the C++ runtime. Symbolisation is serialised by one process-wide mutex; while
// the fatal-error path runs (SetCrashMode), it gives up on a mutex held by a stopped thread
// rather than wait for it. Any thread may call; thread capture stops every other thread for
// its duration.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/System/Debug/LogWriter.h"
#include "platform/FaultSignals.h"

namespace Quillmar::Debug {

inline constexpr uint32_t kMaxThreadRegisters = 128;
inline constexpr uint32_t kMaxThreadFrames = 50;
inline constexpr uint32_t kMaxReportThreads = 100;
inline constexpr uint32_t kMaxWalkSteps = 256;
inline constexpr uint32_t kMaxModules = 256;
inline constexpr size_t kSymbolSize = 257;  // 256 characters and the terminator
inline constexpr size_t kSymbolLineSize = 257;

// One register of a thread record. kind: bit 1, plus the width in bits (8, 16, 32 or 64).
struct RegisterEntry {
  uint8_t kind = 0;
  char name[7] = {};
  uint64_t value = 0;
};

// A thread's registers and the three the walk starts from. threadPort is the kernel's thread
// id. The crash flag selects a "Crash" report; nothing in the system sets it.
struct ThreadRecord {
  uint64_t stackPointer = 0;
  uint64_t framePointer = 0;
  uint64_t instructionPointer = 0;
  uint32_t registerCount = 0;
  RegisterEntry registers[kMaxThreadRegisters];
  uint32_t threadPort = 0;
  uint32_t crashFlag = 0;
};

// One walked frame: the program counter, the frame pointer and the address of the slot that
// held the return address.
struct Frame {
  uint64_t pc = 0;
  uint64_t fp = 0;
  uint64_t slot = 0;
  uint64_t unused[5] = {};
};

// One thread of the stack report. Stack address and size are not filled on this system.
struct ThreadFrames {
  uint32_t threadPort = 0;
  uint32_t stackAddress = 0;
  uint32_t stackSize = 0;
  uint32_t frameCount = 0;
  Frame frames[kMaxThreadFrames];
};

// A symbol and the distance of the address from it.
struct SymbolResult {
  char symbol[kSymbolSize] = {};
  uint32_t offset = 0;
};

// Appends the captured registers (when there are any) and sets the record's stack, frame and
// instruction pointers; always sets the thread port.
void CaptureRegisters(ThreadRecord* record, const Platform::RegisterSet& registers, int32_t thread);
void ClearThreadRecord(ThreadRecord* record);

// Stops every other thread and walks each one except `leftOut` (at most kMaxReportThreads, at
// most kMaxThreadFrames frames each) from its registers; then lets them go. Answers the count.
uint32_t SuspendAndCaptureThreads(ThreadFrames* entries, int32_t leftOut);

// Writes one line per frame of the entry (at most 128): FormatSymbolLine of its symbol.
void WriteThreadFrames(ILogWriter* writer, const ThreadFrames& entry);

// Empties the result; unless bit 0 of the flags is set, fills it from StackCrawl::Symbolize.
void SymbolizeAddress(SymbolResult* result, uint64_t address, uint32_t flags);

// "0x<hex> " and, when there is a symbol or an offset, blanks to 32 characters, " ",
// the symbol, "+" and the offset (at most 256 characters).
void FormatSymbolLine(const Frame& frame, const SymbolResult& symbol, char* line, size_t size);

// One "DBG-MODULE<...>" line per loaded image whose path names a graphics driver or the
// maker's folder ("opengl", "sorvendale", "System/Library/Extensions", "agl", case ignored),
// by load address.
void CollectModules(ILogWriter* writer);

// Whether `size` bytes at the address can be read (never faults).
bool IsReadable(uint64_t address, size_t size);

namespace StackCrawl {

// Walks the frame-pointer chain, recording frames once `skip` steps were taken, at most
// `maximum` frames and kMaxWalkSteps steps. With a record the walk starts from its registers and
// the entry's port is the record's thread; a record without a frame pointer gives its position
// as the one frame, whatever the skip. Without a record the walk starts from the caller and the
// entry's port is the calling thread. Answers the frame count (also stored in the entry).
uint32_t CaptureThread(ThreadFrames* entry, Frame* frames, uint32_t maximum,
                       const ThreadRecord* record, uint32_t skip);
// CaptureThread with kMaxThreadFrames and skip + 1; the second form walks into the entry's
// own frames.
uint32_t CaptureFromContext(ThreadFrames* entry, Frame* frames, const ThreadRecord* record,
                            uint32_t skip);
uint32_t CaptureFromContext(ThreadFrames* entry, const ThreadRecord* record, uint32_t skip);

// The symbol at or below the address in its image and the distance from it. An address in no
// loaded image, or below the first symbol of its segment, gives "" and offset 0 (answer false).
bool Symbolize(uint64_t address, char* name, size_t size, int32_t* offset);

// Splits "name + 12" into "name" (cut in place) and 12. False when the text has no offset.
bool SplitSymbolText(char* text, int32_t* offset);

// While on, symbolisation waits at most about 100 ms for its mutex, and answers no symbol when
// a stopped thread holds it. The fatal-error path turns it on.
void SetCrashMode(bool on);

}  // namespace StackCrawl

}  // namespace Quillmar::Debug
