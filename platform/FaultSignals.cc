/*
 * Turns fault signals into messages for a server thread in the same process, and lets that thread
 * stop the others and read their registers and memory. Install opens a pipe and sets the handlers;
 * a faulting thread writes a FaultMessage to the pipe and waits in OnFault while the thread in
 * Receive takes it. Freeze signals the other threads into OnFreeze, where they wait on a futex
 * until the matching Thaw. Handlers and service meet in process-wide slots, whose atomic words
 * tell when the registers beside them may be read.
 */
#include "platform/FaultSignals.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace Quillmar::Platform {

namespace {

// Install sets the handlers in this order and, on failure, undoes those that come before the
// failing one.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr size_t kAltStackSize = 256 * 1024;
constexpr size_t kMaxFaulting = 8;
// Bounds two waits of Freeze and Thaw: for the threads to stop, and for them to leave the handler
// again.
constexpr int kFreezeWaitMs = 500;
constexpr int kServerStartWaitMs = 2000;

// The kernel's thread id: the same number that /proc/self/task lists and tgkill takes, so ids from
// all three can be compared.
int32_t Tid() {
  return static_cast<int32_t>(syscall(SYS_gettid));
}

void SleepMs(int ms) {
  timespec pause{0, ms * 1000000L};
  // nanosleep writes the time left back into `pause`, so a sleep broken by a signal goes on with
  // the remainder instead of starting over.
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

void SetName(Register* entry, const char* name) {
  std::strncpy(entry->name, name, kRegisterNameSize - 1);
  entry->name[kRegisterNameSize - 1] = '\0';
}

// Copies the interrupted thread's registers out of its signal context.
void RegistersFromContext(const void* context, RegisterSet* out) {
  *out = RegisterSet();
  if (context == nullptr) return;
#if defined(__x86_64__)
  const greg_t* gregs = static_cast<const ucontext_t*>(context)->uc_mcontext.gregs;
  struct Named {
    const char* name;
    int index;
  };
  static constexpr Named kNamed[] = {
      {"rax", REG_RAX},       {"rbx", REG_RBX},    {"rcx", REG_RCX},       {"rdx", REG_RDX},
      {"rdi", REG_RDI},       {"rsi", REG_RSI},    {"rbp", REG_RBP},       {"rsp", REG_RSP},
      {"r8", REG_R8},         {"r9", REG_R9},      {"r10", REG_R10},       {"r11", REG_R11},
      {"r12", REG_R12},       {"r13", REG_R13},    {"r14", REG_R14},       {"r15", REG_R15},
      {"rip", REG_RIP},       {"eflags", REG_EFL}, {"csgsfs", REG_CSGSFS}, {"err", REG_ERR},
      {"trapno", REG_TRAPNO}, {"cr2", REG_CR2},
  };
  for (const Named& named : kNamed) {
    Register& entry = out->entries[out->count++];
    SetName(&entry, named.name);
    entry.width = 64;
    entry.value = static_cast<uint64_t>(gregs[named.index]);
  }
  out->pc = static_cast<uint64_t>(gregs[REG_RIP]);
  out->sp = static_cast<uint64_t>(gregs[REG_RSP]);
  out->fp = static_cast<uint64_t>(gregs[REG_RBP]);
#elif defined(__aarch64__)
  const mcontext_t& m = static_cast<const ucontext_t*>(context)->uc_mcontext;
  for (int i = 0; i < 31 && out->count < kMaxRegisters - 1; ++i) {
    Register& entry = out->entries[out->count++];
    // Two digits for each register: 7 gives "x07" and 29 gives "x29". The rest of the array is
    // zero, which ends the string.
    char name[kRegisterNameSize] = {'x', static_cast<char>('0' + i / 10),
                                    static_cast<char>('0' + i % 10)};
    SetName(&entry, name);
    entry.width = 64;
    entry.value = m.regs[i];
  }
  out->pc = m.pc;
  out->sp = m.sp;
  out->fp = m.regs[29];
#endif
}

// Translates a fault signal into the exception class and codes of a FaultMessage.
void DescribeFault(int signal, const siginfo_t* info, FaultMessage* message) {
  const uint64_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  // Both codes are set on every path. A read through a null pointer with nothing mapped there
  // gives {1, 0}; an integer division by zero gives {0, 1}.
  message->codeCount = 2;
  switch (signal) {
    case SIGSEGV:
      message->exception = kFaultBadAccess;
      if (info->si_code == SEGV_MAPERR) {
        message->codes[0] = 1;
      } else if (info->si_code == SEGV_ACCERR) {
        message->codes[0] = 2;
      } else {
        message->codes[0] = 13;  // general protection (SI_KERNEL and the rest)
      }
      message->codes[1] = address;
      break;
    case SIGBUS:
      message->exception = kFaultBadAccess;
      message->codes[0] = 10;
      message->codes[1] = address;
      break;
    case SIGILL:
      message->exception = kFaultBadInstruction;
      message->codes[0] = 1;
      message->codes[1] = address;
      break;
    default:  // SIGFPE
      message->exception = kFaultArithmetic;
      message->codes[0] = 0;
      switch (info->si_code) {
        case FPE_INTDIV:
          message->codes[1] = 1;
          break;
        case FPE_INTOVF:
          message->codes[1] = 2;
          break;
        case FPE_FLTSUB:
          message->codes[1] = 7;
          break;
        default:
          message->codes[1] = 8;
          break;
      }
      break;
  }
}

// ---- Process-wide state (plain words: signal handlers read them) ----

std::atomic<bool> g_installed{false};
int g_port[2] = {-1, -1};
std::atomic<int32_t> g_serverThread{0};

// Threads stopped in the fault handler, with their registers.
struct FaultingSlot {
  // 0 is a free slot, -1 one that is claimed but still being filled, and any other value the id of
  // the stopped thread whose `registers` are complete.
  std::atomic<int32_t> thread{0};
  RegisterSet registers;
};
FaultingSlot g_faulting[kMaxFaulting];

// Freeze slots: 0 free, 1 asked to stop, 2 stopped (registers written), 3 left the handler.
struct FreezeSlot {
  std::atomic<int32_t> thread{0};
  std::atomic<int32_t> state{0};
  RegisterSet registers;
};
FreezeSlot g_freeze[kMaxFrozenThreads];
size_t g_freezeCount = 0;
// Counts nested Freeze calls. It is a plain int without a lock, so Freeze and Thaw must not run on
// two threads at once.
int g_freezeDepth = 0;
std::atomic<int32_t> g_frozen{0};  // futex word: 1 while threads must stay stopped
struct sigaction g_previousFreezeAction;

// A function rather than a constant, because SIGRTMIN is not a compile-time constant in glibc: the
// C library keeps the first real-time signals for itself.
int FreezeSignal() {
  return SIGRTMIN + 4;
}

// Only restores the default action; the return is the caller's part. It uses nothing but calls
// that are allowed inside a signal handler.
void ResetAndReturn(int signal) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void OnFault(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  // Sent by a process or by raise: not a fault; take the default action once we return.
  if (info == nullptr || info->si_code <= 0) {
    ResetAndReturn(signal);
    // The handler runs with every signal blocked, so this one stays pending and takes the default
    // action as soon as the handler returns.
    if (info != nullptr) raise(signal);
    errno = savedErrno;
    return;
  }
  const int32_t self = Tid();
  // The server thread is the one that reads the pipe, so it would wait here for an answer from
  // itself. The process ends at once instead.
  if (self == g_serverThread.load(std::memory_order_acquire)) _exit(1);
  if (g_port[1] < 0) {
    ResetAndReturn(signal);
    return;
  }

  // Static, so that the messages take no room on the signal stack. A thread writes only to the
  // entry whose slot it has claimed.
  static FaultMessage messages[kMaxFaulting];
  size_t slot = 0;
  for (; slot < kMaxFaulting; ++slot) {
    int32_t expected = 0;
    // The exchange lets only one of several threads that fault together take a slot. The -1
    // matches no thread id, so FaultingRegisters passes over the slot until it is filled.
    if (g_faulting[slot].thread.compare_exchange_strong(expected, -1)) break;
  }
  if (slot == kMaxFaulting) {
    for (;;) SleepMs(1000);  // the first faults are being handled: the process ends soon
  }
  FaultMessage& message = messages[slot];
  message = FaultMessage();
  message.id = kFaultMessageId;
  message.size = sizeof(FaultMessage);
  message.signalNumber = signal;
  message.thread = self;
  DescribeFault(signal, info, &message);
  RegistersFromContext(context, &message.registers);
  g_faulting[slot].registers = message.registers;
  // Stored after the registers, with release order: whoever finds this id with an acquire load
  // also sees the complete copy.
  g_faulting[slot].thread.store(self, std::memory_order_release);

  const ssize_t put = write(g_port[1], &message, sizeof message);
  if (put == static_cast<ssize_t>(sizeof message)) {
    // A server that is still starting reads the message from the pipe once it runs; one that
    // never started leaves the fault to the system after a short wait.
    for (int waited = 0; waited < kFaultWaitSeconds * 100; ++waited) {
      // Pass 200 of 10 ms each, that is after about 2 seconds. Once a thread has entered Receive
      // the id is set, and the wait runs to its full kFaultWaitSeconds.
      if (waited == kServerStartWaitMs / 10 && g_serverThread.load() == 0) break;
      SleepMs(10);
    }
  }
  g_faulting[slot].thread.store(0, std::memory_order_release);
  ResetAndReturn(signal);  // the faulting instruction runs again and ends the process
  errno = savedErrno;
}

void OnFreeze(int, siginfo_t*, void* context) {
  const int savedErrno = errno;
  const int32_t self = Tid();
  for (size_t i = 0; i < g_freezeCount; ++i) {
    FreezeSlot& slot = g_freeze[i];
    if (slot.thread.load(std::memory_order_acquire) != self) continue;
    // Only a thread that was asked to stop may stop here; in another state the signal is ignored.
    if (slot.state.load(std::memory_order_acquire) != 1) break;
    RegistersFromContext(context, &slot.registers);
    slot.state.store(2, std::memory_order_release);
    // The futex sleeps only while the word is still 1, so a Thaw just before the call is not
    // missed. The loop covers wake-ups that come for other reasons.
    while (g_frozen.load(std::memory_order_acquire) != 0) {
      syscall(SYS_futex, &g_frozen, FUTEX_WAIT_PRIVATE, 1, nullptr, nullptr, 0);
    }
    slot.state.store(3, std::memory_order_release);
    break;
  }
  errno = savedErrno;
}

// The ids of the process's threads, read without allocating.
size_t ListThreads(int32_t* out, size_t max) {
  const int folder = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return 0;
  size_t count = 0;
  alignas(8) char buffer[4096];
  for (;;) {
    const long got = syscall(SYS_getdents64, folder, buffer, sizeof buffer);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      // In a linux_dirent64 record the length is the 16-bit field at offset 16 and the name starts
      // at 19, after the type byte. memcpy reads the length without relying on its type.
      uint16_t length = 0;
      std::memcpy(&length, buffer + at + 16, sizeof length);
      const char* name = buffer + at + 19;
      if (length == 0) break;
      // Skips "." and "..", whose names do not start with a digit. Ids beyond `max` are dropped.
      if (name[0] >= '0' && name[0] <= '9' && count < max) {
        int32_t id = 0;
        // Builds the number digit by digit: "407" goes 4, 40, 407.
        for (const char* c = name; *c >= '0' && *c <= '9'; ++c) id = id * 10 + (*c - '0');
        out[count++] = id;
      }
      at += length;
    }
  }
  close(folder);
  return count;
}

bool FaultingRegisters(int32_t thread, RegisterSet* out) {
  for (FaultingSlot& slot : g_faulting) {
    if (slot.thread.load(std::memory_order_acquire) == thread) {
      *out = slot.registers;
      return true;
    }
  }
  return false;
}

// The object itself holds nothing. Its state is in the globals above, because a signal handler is
// given no object to work on.
class SystemFaultSignals final : public FaultSignals {
 public:
  int Install() override {
    if (g_installed.load(std::memory_order_acquire)) return 0;
    if (pipe2(g_port, O_CLOEXEC) != 0) return errno;
    // Gives the installing thread its signal stack. Other threads have to call PrepareThread
    // themselves, as sigaltstack works for the calling thread only.
    PrepareThread();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = &OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // With all signals blocked in the handler, a freeze signal cannot interrupt a faulting thread;
    // StopOthers therefore treats such threads apart.
    sigfillset(&action.sa_mask);
    for (int signal : kFaultSignals) {
      if (sigaction(signal, &action, nullptr) != 0) {
        const int error = errno;
        for (int undo : kFaultSignals) {
          // If SIGILL fails, SIGSEGV and SIGBUS go back to the default action and the loop stops
          // there.
          if (undo == signal) break;
          ResetAndReturn(undo);
        }
        close(g_port[0]);
        close(g_port[1]);
        g_port[0] = g_port[1] = -1;
        return error;
      }
    }
    g_installed.store(true, std::memory_order_release);
    return 0;
  }

  bool Receive(FaultMessage* out) override {
    if (g_port[0] < 0 || out == nullptr) return false;
    PrepareThread();
    // Set before the first read: OnFault uses the id both to recognise a fault of the server
    // itself and to see that a server has started.
    g_serverThread.store(Tid(), std::memory_order_release);
    size_t have = 0;
    char* bytes = reinterpret_cast<char*>(out);
    // A pipe may hand over fewer bytes than asked, so the parts are joined until the message is
    // whole. On false, `out` may be partly written.
    while (have < sizeof *out) {
      const ssize_t got = read(g_port[0], bytes + have, sizeof *out - have);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      have += static_cast<size_t>(got);
    }
    return true;
  }

  bool PrepareThread() override {
    stack_t current;
    // Keeps a signal stack the thread already has, whoever set it. Without one, a fault from stack
    // overflow would leave the handler no room to run.
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return true;
    void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return false;
    stack_t stack;
    stack.ss_sp = memory;
    stack.ss_size = kAltStackSize;
    stack.ss_flags = 0;
    if (sigaltstack(&stack, nullptr) != 0) {
      munmap(memory, kAltStackSize);
      return false;
    }
    return true;  // the stack is kept for the thread's life (and past it)
  }

  size_t Freeze(ThreadState* out, size_t max) override {
    // Only the outermost call stops threads; a nested one reports the slots that are already
    // filled.
    if (g_freezeDepth++ == 0) StopOthers();
    size_t listed = 0;
    for (size_t i = 0; i < g_freezeCount && listed < max; ++i) {
      ThreadState& state = out[listed++];
      state.thread = g_freeze[i].thread.load(std::memory_order_acquire);
      // The fault's own registers come first. Such a thread never entered OnFreeze, so its freeze
      // slot holds none.
      state.captured = FaultingRegisters(state.thread, &state.registers);
      if (!state.captured && g_freeze[i].state.load(std::memory_order_acquire) == 2) {
        state.registers = g_freeze[i].registers;
        state.captured = true;
      }
      if (!state.captured) state.registers = RegisterSet();
    }
    return listed;
  }

  void Thaw() override {
    // A call without a matching Freeze does nothing, and an inner one only lowers the depth. The
    // threads run again at the last Thaw.
    if (g_freezeDepth == 0 || --g_freezeDepth > 0) return;
    g_frozen.store(0, std::memory_order_release);
    syscall(SYS_futex, &g_frozen, FUTEX_WAKE_PRIVATE, 1 << 30, nullptr, nullptr, 0);
    // Let the stopped threads leave the handler before their slots are reused.
    for (int waited = 0; waited < kFreezeWaitMs; ++waited) {
      bool left = true;
      for (size_t i = 0; i < g_freezeCount; ++i) {
        if (g_freeze[i].state.load(std::memory_order_acquire) == 2) left = false;
      }
      if (left) break;
      SleepMs(1);
    }
    for (size_t i = 0; i < g_freezeCount; ++i) {
      g_freeze[i].thread.store(0, std::memory_order_release);
      g_freeze[i].state.store(0, std::memory_order_release);
    }
    g_freezeCount = 0;
    sigaction(FreezeSignal(), &g_previousFreezeAction, nullptr);
  }

  bool ReadMemory(uint64_t address, void* buffer, size_t size) override {
    if (size == 0) return true;
    if (buffer == nullptr || address == 0) return false;
    iovec local{buffer, size};
    iovec remote{reinterpret_cast<void*>(static_cast<uintptr_t>(address)), size};
    // The kernel does the copying, so an unmapped address comes back as an error instead of
    // raising a fault in the calling thread.
    const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    // A range that is only partly mapped may give a short count, which is a failure: the caller
    // gets all `size` bytes or false.
    if (got >= 0) return static_cast<size_t>(got) == size;
    if (errno != ENOSYS && errno != EPERM) return false;
    return ReadThroughPipe(address, buffer, size);
  }

  int32_t CurrentThread() override { return Tid(); }

 private:
  static void StopOthers() {
    int32_t threads[kMaxFrozenThreads];
    const size_t count = ListThreads(threads, kMaxFrozenThreads);
    const int32_t self = Tid();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = &OnFreeze;
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigfillset(&action.sa_mask);
    sigaction(FreezeSignal(), &action, &g_previousFreezeAction);
    // Raised before the first signal goes out; a thread that found 0 here would walk straight
    // through OnFreeze.
    g_frozen.store(1, std::memory_order_release);
    g_freezeCount = 0;
    for (size_t i = 0; i < count; ++i) {
      if (threads[i] == self) continue;
      FreezeSlot& slot = g_freeze[g_freezeCount++];
      slot.thread.store(threads[i], std::memory_order_release);
      RegisterSet unused;
      if (FaultingRegisters(threads[i], &unused)) {
        slot.state.store(0, std::memory_order_release);  // stopped by its fault already
        continue;
      }
      // The id, the count and this state must be in place before the signal is sent, since
      // OnFreeze searches the slots by id and stops only on state 1.
      slot.state.store(1, std::memory_order_release);
      if (syscall(SYS_tgkill, getpid(), threads[i], FreezeSignal()) != 0) {
        // The thread may have ended since it was listed. State 0 keeps the wait below from
        // counting on it.
        slot.state.store(0, std::memory_order_release);
      }
    }
    for (int waited = 0; waited < kFreezeWaitMs; ++waited) {
      bool all = true;
      for (size_t i = 0; i < g_freezeCount; ++i) {
        // A thread still at 1 has not answered. When the time runs out Freeze goes on without it
        // and reports it with `captured` false.
        if (g_freeze[i].state.load(std::memory_order_acquire) == 1) all = false;
      }
      if (all) break;
      SleepMs(1);
    }
  }

  // For systems that refuse process_vm_readv: the kernel copies the bytes into a pipe and
  // answers EFAULT for an unmapped address instead of faulting.
  static bool ReadThroughPipe(uint64_t address, void* buffer, size_t size) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    bool ok = true;
    char* into = static_cast<char*>(buffer);
    for (size_t done = 0; ok && done < size;) {
      // Writer and reader are the same thread, so a chunk must fit into the empty pipe or the
      // write would block for good. 10000 bytes go as 4096, 4096 and 1808.
      const size_t chunk = size - done < 4096 ? size - done : 4096;
      const ssize_t put = write(
          ends[1], reinterpret_cast<const char*>(static_cast<uintptr_t>(address)) + done, chunk);
      // The read runs only after a full write; otherwise it could wait for bytes that never come.
      ok = put == static_cast<ssize_t>(chunk) &&
           read(ends[0], into + done, chunk) == static_cast<ssize_t>(chunk);
      done += chunk;
    }
    close(ends[0]);
    close(ends[1]);
    return ok;
  }
};

ServiceSlot<FaultSignals> g_slot;

}  // namespace

FaultSignals& GetFaultSignals() {
  return g_slot.GetOrSystem<SystemFaultSignals>();
}

FaultSignals* SetFaultSignalsForTesting(FaultSignals* service) {
  return g_slot.Install(service);
}

}  // namespace Quillmar::Platform
