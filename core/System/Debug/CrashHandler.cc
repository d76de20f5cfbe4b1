/*
 * Turns a fatal fault or a fatal error reported by the program into one crash report and then ends
 * the process. Faults arrive as messages on a dedicated server thread, which freezes the other
 * threads, records the registers and describes the exception; ReportFatal enters from the calling
 * thread instead. Both paths claim the single static error context and pass it to
 * HandleFatalError, which fills in the facts, runs the registered handlers in order and exits. The
 * state is static, so a crash needs no new storage for it, and two atomic flags make sure that
 * only one error is handled.
 */
#include "core/System/Debug/CrashHandler.h"

#include <errno.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/System/Debug/CrashReport.h"
#include "core/System/File/Bundle.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/String/String.h"
#include "core/System/Time/Time.h"
#include "platform/ProcessSpawner.h"

namespace Quillmar::Debug {

namespace {

constexpr const char* kDefaultReporterBundle =
    "Tales of Emberfal.app/Contents/Resources/Error Reporter.app";

struct HandlerPair {
  ReportHandler handler;
  ReportCondition condition;
};

CrashSettings g_settings;
CrashSettings g_setupRecord;
HandlerPair g_handlers[kMaxReportHandlers];
// Raised before the slot is filled, so a counted slot may still be empty for a moment;
// HandleFatalError therefore checks for a null handler.
std::atomic<int32_t> g_handlerCount{0};
// Set by the first HandleFatalError to run, whereas g_claim is set when the context is handed out.
// Only ResetCrashStateForTesting clears either of them.
std::atomic<int32_t> g_once{0};
std::atomic<int32_t> g_claim{0};
ErrorContext g_context;
ErrorFacts g_facts;

// The fault handler's state: used by one fault at a time, on the exception server thread.
Platform::FaultMessage g_message;
Platform::ThreadState g_stopped[Platform::kMaxFrozenThreads];
ThreadRecord g_faultRecord;
// Static because the error context keeps a pointer to it until the process ends.
char g_detail[256];

bool Always(ErrorContext*) {
  return true;
}

void Nothing(ErrorContext*) {}

bool Exists(const char* path) {
  return File::GetFileType(path) != File::kKindMissing;
}

// "DisableExceptionHandler" from the environment: "1", "true" or "yes" (case ignored).
bool HandlerDisabled() {
  const char* value = std::getenv(kDisableExceptionHandler);
  if (value == nullptr) return false;
  return String::Equals(value, "1") || String::EqualsNoCase(value, "true") ||
         String::EqualsNoCase(value, "yes");
}

void* ServerEntry(void*) {
  ExceptionServerThread();
  return nullptr;
}

const char* ExceptionName(int32_t exception) {
  static constexpr const char* kNames[] = {
      "EXC_BAD_ACCESS", "EXC_BAD_INSTRUCTION", "EXC_ARITHMETIC",   "EXC_EMULATION", "EXC_SOFTWARE",
      "EXC_BREAKPOINT", "EXC_SYSCALL",         "EXC_MACH_SYSCALL", "EXC_RPC_ALERT"};
  // Exception numbers start at 1, hence the shift by one into the table.
  return exception >= 1 && exception <= 9 ? kNames[exception - 1] : "UNKNOWN EXCEPTION";
}

}  // namespace

uint32_t MakeProjectNumber(uint32_t a, uint32_t b) {
  // Packs a four-digit number from a, one digit from b and two closing ones. With a = 13 and b =
  // 2: 1913, then 191302, then 19130211.
  return (((a % 100 + 1900) * 100 + b % 10) * 10 + 1) * 10 + 1;
}

const char* ErrorCodeName(uint32_t code) {
  switch (code) {
    case kErrorFatalException:
      return "Fatal Exception";
    case kErrorAssertionFailure:
      return "Assertion Failure";
    default:
      return "Unknown Error";
  }
}

const CrashSettings& GetCrashSettings() {
  return g_settings;
}

void FormatLocalTimestamp(char* out, size_t size) {
  Time::CalendarFields fields;
  // The time is shifted to local first, so the UTC breakdown yields local fields. The result looks
  // like "2024-01-05 09.07.03", without colons.
  Time::ToUTCFields(Time::ToLocal(Time::GetNanoseconds()), &fields);
  String::Format(out, size, "%04d-%02d-%02d %02d.%02d.%02d", fields.year, fields.month, fields.day,
                 fields.hour, fields.minute, fields.second);
}

void InitCrashSettings(CrashSettings* record, const char* programName, uint32_t projectNumber,
                       uint32_t buildNumber) {
  if (record == nullptr) return;
  *record = CrashSettings();
  String::Copy(record->programName, programName, sizeof record->programName);
  record->projectNumber = projectNumber;
  record->buildNumber = buildNumber;
  Process::GetBundleFolder(record->bundleFolder, sizeof record->bundleFolder);
  char bundle[1024];
  File::PathJoin(bundle, sizeof bundle, record->bundleFolder, kDefaultReporterBundle);
  char executable[1024];
  // The default reporter is recorded only if its executable exists.
  if (Process::GetExecutablePath(executable, sizeof executable, bundle) && Exists(executable)) {
    String::Copy(record->reporterPath, executable, sizeof record->reporterPath);
  }
}

void SetReporterApp(CrashSettings* record, const char* const* candidates, int32_t count,
                    const char* folder) {
  if (record == nullptr) return;
  // Cleared first, so a search that finds nothing leaves no reporter and LaunchErrorReporter does
  // nothing.
  record->reporterPath[0] = '\0';
  for (int32_t i = 0; candidates != nullptr && i < count; ++i) {
    char bundle[1024];
    File::PathJoin(bundle, sizeof bundle, folder, candidates[i]);
    char executable[1024];
    // The first candidate with an existing executable wins, so the order of the list is the order
    // of preference.
    if (Process::GetExecutablePath(executable, sizeof executable, bundle) && Exists(executable)) {
      String::Copy(record->reporterPath, executable, sizeof record->reporterPath);
      return;
    }
  }
}

bool AddReportHandler(ReportHandler handler, ReportCondition condition) {
  const int32_t index = g_handlerCount.fetch_add(1);
  // Refuses the last slot as well: with a limit of 8, indexes 0 to 6 are accepted and index 7 is
  // given back. At most kMaxReportHandlers - 1 handlers are held.
  if (index + 1 >= kMaxReportHandlers) {
    g_handlerCount.fetch_sub(1);
    return false;
  }
  g_handlers[index] = {handler, condition};
  return true;
}

bool AddReportHandlerAlways(ReportHandler handler) {
  return AddReportHandler(handler, &Always);
}

void InstallCrashHandler(const CrashSettings* record) {
  // A null record keeps the current settings.
  if (record != nullptr) g_settings = *record;
  // The result is not passed on. Even when fault catching is disabled or fails, the handlers below
  // are registered, so ReportFatal still produces a report.
  InstallExceptionPorts();
  SetReportExtraText(&WriteProjectHeader);
  // Handlers run in the order they are added. The report writer must precede LaunchErrorReporter,
  // which needs the path of the finished report. Calling this function again adds all three once
  // more.
  AddReportHandlerAlways(&WriteCrashReport);
  AddReportHandlerAlways(&Nothing);
  AddReportHandlerAlways(&LaunchErrorReporter);
}

int InstallExceptionPorts() {
  if (HandlerDisabled()) return 0;
  // The server thread is started only after the signals are installed; an error from either step
  // is returned as is.
  const int error = Platform::GetFaultSignals().Install();
  if (error != 0) return error;
  pthread_t thread;
  const int started = pthread_create(&thread, nullptr, &ServerEntry, nullptr);
  if (started != 0) return started;
  // Nobody joins the server thread, so it is detached.
  pthread_detach(thread);
  return 0;
}

void ExceptionServerThread() {
  Platform::FaultSignals& faults = Platform::GetFaultSignals();
  while (faults.Receive(&g_message)) ExceptionDemux(g_message);
}

int32_t ExceptionDemux(const Platform::FaultMessage& message) {
  // Only a message with the expected id, the exact size and 0 to 2 codes is accepted, since later
  // steps index the codes by this count. The server loop ignores the error value and goes on
  // receiving.
  if (message.id != Platform::kFaultMessageId ||
      message.size != static_cast<int32_t>(sizeof(Platform::FaultMessage)) ||
      message.codeCount < 0 || message.codeCount > 2) {
    return kBadMessageId;
  }
  // Does not return: every path through it ends in _exit.
  OnMachException(message);
}

void FormatExceptionDetail(int32_t exception, const uint64_t* codes, int32_t codeCount, char* out,
                           size_t size) {
  // Never writes more than 256 bytes, even if the caller's buffer is larger.
  const size_t limit = size < 256 ? size : 256;
  String::Copy(out, ExceptionName(exception), limit);
  char more[96] = "";
  if (exception == Platform::kFaultBadAccess && codeCount >= 2) {
    const char* kind = codes[0] == 1   ? " KERN_INVALID_ADDRESS"
                       : codes[0] == 2 ? " KERN_PROTECTION_FAILURE"
                                       : "";
    // Codes 1 and 0x10 give " KERN_INVALID_ADDRESS 00000001 00000010". Any other first code leaves
    // the kind out but still prints both numbers.
    String::Format(more, sizeof more, "%s %8.8llx %8.8llx", kind,
                   static_cast<unsigned long long>(codes[0]),
                   static_cast<unsigned long long>(codes[1]));
  } else if (exception == Platform::kFaultBadInstruction && codeCount >= 1 && codes[0] == 1) {
    String::Copy(more, " EXC_I386_INVOP", sizeof more);
  } else if (exception == Platform::kFaultArithmetic && codeCount >= 2) {
    static constexpr const char* kKinds[] = {
        " EXC_I386_DIV",    " EXC_I386_INTO",  " EXC_I386_NOEXT", " EXC_I386_EXTOVR",
        " EXC_I386_EXTERR", " EXC_I386_EMERR", " EXC_I386_BOUND", " EXC_I386_SSEEXTERR"};
    // The second code picks the text, counted from 1; a value outside 1 to 8 adds nothing to the
    // name.
    if (codes[1] >= 1 && codes[1] <= 8) String::Copy(more, kKinds[codes[1] - 1], sizeof more);
  }
  String::Append(out, more, limit);
}

void OnMachException(const Platform::FaultMessage& message) {
  Platform::FaultSignals& faults = Platform::GetFaultSignals();
  faults.Freeze(g_stopped, Platform::kMaxFrozenThreads);  // never thawed: the process ends
  StackCrawl::SetCrashMode(true);
  // The fault came from the server thread itself, which is the one that would have to write the
  // report, so the process ends at once.
  if (message.thread == faults.CurrentThread()) _exit(1);

  ClearThreadRecord(&g_faultRecord);
  CaptureRegisters(&g_faultRecord, message.registers, message.thread);
  FormatExceptionDetail(message.exception, message.codes, message.codeCount, g_detail,
                        sizeof g_detail);

  // Null when another error already holds the context; the process then exits without a second
  // report.
  ErrorContext* context = CrashState::Acquire(kErrorFatalException);
  if (context != nullptr) {
    context->message = "short exception";
    context->detail = g_detail;
    context->thread = &g_faultRecord;
    HandleFatalError(context);
  }
  _exit(1);
}

namespace CrashState {

ErrorContext* Acquire(uint32_t code) {
  int32_t expected = 0;
  // Moves the claim from 0 to 1, which succeeds for one caller only. The claim is never given
  // back, as the owner is expected to end the process.
  if (!g_claim.compare_exchange_strong(expected, 1)) return nullptr;
  g_context = ErrorContext();
  // Zeroing leaves every text in the facts empty, which is how HandleFatalError sees that the
  // title still has to be made.
  std::memset(&g_facts, 0, sizeof g_facts);
  g_context.facts = &g_facts;
  g_context.code = code;
  if (code == kErrorFatalException) {
    // Defaults for a fault, which has no line number of its own; OnMachException leaves both as
    // they are.
    g_context.number = -1;
    g_context.exitCode = 1;
  }
  return &g_context;
}

}  // namespace CrashState

void HandleFatalError(ErrorContext* context) {
  int32_t expected = 0;
  // A null context or a later call returns to the caller; the one call that gets past this line
  // ends in _exit.
  if (context == nullptr || !g_once.compare_exchange_strong(expected, 1)) return;
  ErrorFacts* facts = context->facts;
  if (facts != nullptr) {
    Process::GetBundlePathParts(facts->bundlePath, sizeof facts->bundlePath, facts->bundleName,
                                sizeof facts->bundleName, facts->bundleFolder,
                                sizeof facts->bundleFolder);
    FormatLocalTimestamp(facts->timeStamp, sizeof facts->timeStamp);
    File::PathJoin(facts->reportFolder, sizeof facts->reportFolder, facts->bundleFolder, "Errors");
    // An existing folder is fine. On any other error the report goes into the bundle folder
    // itself.
    if (mkdir(facts->reportFolder, 0777) != 0 && errno != EEXIST) {
      String::Copy(facts->reportFolder, facts->bundleFolder, sizeof facts->reportFolder);
    }
    if (facts->title[0] == '\0') {
      // The number shown is the low 16 bits of the code: 0x12340005 gives "ERROR #5 (0x12340005)"
      // and then the name.
      String::Format(facts->title, sizeof facts->title, "ERROR #%u (0x%08x) %s",
                     context->code & 0xffff, context->code, ErrorCodeName(context->code));
    }
    char* text = facts->criticalError;
    const size_t size = sizeof facts->criticalError;
    const char* detail = context->detail != nullptr ? context->detail : "";
    const char* message = context->message != nullptr ? context->message : "";
    const bool assertion = context->code == kErrorAssertionFailure;
    char part[1100];
    String::Format(text, size, "This application has encountered a critical error:\n\n%s\n",
                   facts->title);
    String::Format(part, sizeof part, "Program:\t%s\n", facts->bundlePath);
    String::Append(text, part, size);
    if (assertion) {
      // For an assertion the context's fields change their meaning: message holds the source file,
      // number the line and detail the expression.
      String::Format(part, sizeof part, "File:\t%s\nLine:\t%d\n", message, context->number);
    } else {
      String::Format(part, sizeof part, "Exception:\t%s\n", message);
    }
    String::Append(text, part, size);
    String::Format(part, sizeof part, assertion ? "Expression:\t%s\n" : "\n%s\n\n", detail);
    String::Append(text, part, size);
    String::Format(part, sizeof part, "Crashed Thread:\t0x%08x\n",
                   context->thread != nullptr ? context->thread->threadPort : 0);
    String::Append(text, part, size);
  }
  const int32_t count = g_handlerCount.load();
  for (int32_t i = 0; i < count && i < kMaxReportHandlers; ++i) {
    const HandlerPair pair = g_handlers[i];
    // A null condition means that the handler runs for every error.
    if (pair.handler != nullptr && (pair.condition == nullptr || pair.condition(context))) {
      pair.handler(context);
    }
  }
  // _exit skips exit handlers and static destructors, which could block on locks held by frozen
  // threads.
  _exit(static_cast<int>(context->exitCode));
}

void LaunchErrorReporter(ErrorContext* context) {
  if (context == nullptr || context->facts == nullptr) return;
  const char* report = GetLastReportPath();
  // Needs both a known reporter and a report that has been written; otherwise nothing is started.
  if (g_settings.reporterPath[0] == '\0' || report[0] == '\0') return;
  Platform::SpawnRequest request;
  request.executable = g_settings.reporterPath;
  request.arguments.push_back(report);
  pid_t pid = 0;
  Platform::GetProcessSpawner().Spawn(request, &pid, nullptr);  // not waited for
}

void ReportFatal(uint32_t code, const char* message, int32_t number, const char* detail,
                 uint32_t exitCode) {
  ErrorContext* context = CrashState::Acquire(code);
  // Another error is already being handled, so this one is dropped and control goes back to the
  // caller.
  if (context == nullptr) return;
  // The texts are kept as pointers, not copied, so they must stay valid while the handlers run.
  context->message = message;
  context->number = number;
  context->detail = detail;
  context->exitCode = exitCode;
  HandleFatalError(context);
}

void SetupCrashHandler(const char* programName, const char* configurationName,
                       uint32_t projectNumber, uint32_t buildNumber) {
  InitCrashSettings(&g_setupRecord, programName, projectNumber, buildNumber);
  String::Copy(g_setupRecord.configurationName, configurationName,
               sizeof g_setupRecord.configurationName);
  InstallCrashHandler(&g_setupRecord);
}

void SetupCrashHandler(const char* programName, uint32_t projectNumber, uint32_t buildNumber) {
  // Replaces the last decimal digit of the project number with 1: 19130217 becomes 19130211.
  SetupCrashHandler(programName, "Release", projectNumber / 10 * 10 + 1, buildNumber);
}

void ResetCrashStateForTesting() {
  g_settings = CrashSettings();
  // Old entries stay in the table, but a count of zero hides them until they are overwritten.
  g_handlerCount.store(0);
  g_once.store(0);
  g_claim.store(0);
  ResetCrashReportForTesting();
}

int32_t ReportHandlerCountForTesting() {
  return g_handlerCount.load();
}

}  // namespace Quillmar::Debug
