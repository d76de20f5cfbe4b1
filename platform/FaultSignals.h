// Processor faults of this process as messages, and the means to stop and inspect its threads.
//
// Install puts handlers on the fault signals (bad memory access, bad instruction, arithmetic
// fault). A fault is turned into a FaultMessage in the processor-exception numbering the crash
// report uses (1 bad access, 2 bad instruction, 3 arithmetic) and written to the fault port; the
// faulting thread then stays stopped inside its handler until the process ends. One thread
// serves the port (Receive); a fault on that thread itself ends the process at once with exit
// code 1 (a server that is still starting gets the message once it runs). Signals sent by
// another process or by raise/kill are not faults: they take the
// system's default action. If no thread serves the port, or the server does not end the process
// within kFaultWaitSeconds, the fault takes the system's default action as well.
//
// Freeze stops every other thread of the process (each one records its registers and waits in
// a signal handler); Thaw lets them go again. ReadMemory reads the process's own memory and
// fails instead of faulting on an unmapped address.
//
// The system service is process-wide and installed only by an explicit Install call; nothing
// happens at static initialisation. Any thread may call; Freeze and Thaw are meant for one
// thread at a time (nested calls count).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

inline constexpr int32_t kMaxRegisters = 32;
inline constexpr int32_t kRegisterNameSize = 7;

// One register as the processor left it: a name of at most 6 characters and its value (width
// in bits: 32 or 64).
struct Register {
  char name[kRegisterNameSize] = {};
  uint8_t width = 0;
  uint64_t value = 0;
};

// A thread's registers, with the three the stack walk starts from.
struct RegisterSet {
  int32_t count = 0;
  Register entries[kMaxRegisters];
  uint64_t pc = 0;
  uint64_t sp = 0;
  uint64_t fp = 0;
};

// Exception classes of a fault.
enum FaultException : int32_t {
  kFaultBadAccess = 1,
  kFaultBadInstruction = 2,
  kFaultArithmetic = 3,
};

// The id every fault message carries.
inline constexpr int32_t kFaultMessageId = 2401;
// How long a faulting thread waits for the server to end the process.
inline constexpr int32_t kFaultWaitSeconds = 120;

// What the fault port delivers. Codes of a bad access: the kind (1 no mapping at the address,
// 2 no permission, 10 a bus error, 13 a general protection fault), then the address. Of a bad
// instruction: 1 (invalid opcode), then the address. Of an arithmetic fault: 0, then the kind
// (1 integer divide, 2 integer overflow, 7 subscript range, 8 floating-point error).
struct FaultMessage {
  int32_t id = 0;
  int32_t size = 0;  // sizeof(FaultMessage)
  int32_t exception = 0;
  int32_t codeCount = 0;
  uint64_t codes[2] = {};
  int32_t signalNumber = 0;
  int32_t thread = 0;  // the kernel's id of the faulting thread
  RegisterSet registers;
};

// One thread listed by Freeze.
struct ThreadState {
  int32_t thread = 0;     // the kernel's thread id
  bool captured = false;  // false: it did not stop in time and its registers are unknown
  RegisterSet registers;
};

// The most threads Freeze stops.
inline constexpr size_t kMaxFrozenThreads = 128;

class FaultSignals {
 public:
  virtual ~FaultSignals() = default;

  // Installs the fault handlers and opens the fault port. Also gives the calling thread an
  // alternate signal stack. Answers 0, or the system error number that stopped it. A second
  // call answers 0 and changes nothing.
  virtual int Install() = 0;
  // Blocks until a fault message arrives; the calling thread becomes the port's server.
  // False when the port is not open.
  virtual bool Receive(FaultMessage* out) = 0;
  // Gives the calling thread an alternate signal stack (kept when it has one already), so that
  // a stack overflow still reaches the handler. True when it has one afterwards.
  virtual bool PrepareThread() = 0;

  // Stops every other thread of the process and lists at most `max` of them; answers the
  // number listed. Threads stopped by a fault are listed with their fault registers.
  virtual size_t Freeze(ThreadState* out, size_t max) = 0;
  // Undoes one Freeze; the threads run again after the last.
  virtual void Thaw() = 0;

  // Copies `size` bytes at `address` of this process into `buffer`; false (never a fault)
  // when any of them cannot be read.
  virtual bool ReadMemory(uint64_t address, void* buffer, size_t size) = 0;
  // The kernel's id of the calling thread.
  virtual int32_t CurrentThread() = 0;
};

FaultSignals& GetFaultSignals();

// Puts `service` in place of the system's (nullptr puts it back); answers the previous one.
FaultSignals* SetFaultSignalsForTesting(FaultSignals* service);
using ScopedFaultSignalsForTesting =
    ScopedServiceForTesting<FaultSignals, &SetFaultSignalsForTesting>;

}  // namespace Quillmar::Platform
