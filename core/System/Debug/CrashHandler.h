// The crash handler and the fatal-error path.
//
// InstallCrashHandler copies a settings record into the process-wide settings, turns processor
// faults (bad memory access, bad instruction, arithmetic fault) into messages served by a
// thread of its own ("exception server"), and registers the report handlers: the crash report
// file (CrashReport.h), a handler that does nothing, and the start of the crash-reporter
// program. On a fault the server stops every other thread, records the faulting thread's
// registers, and runs HandleFatalError, which writes the report into the "Errors" folder beside
// the application bundle, starts the reporter with the report's path as its only argument and
// ends the process with exit code 1. Only the first fatal error is reported; a second one, or a
// fault on the server thread itself, ends the process with exit code 1 at once.
//
// Nothing is installed until InstallCrashHandler (or SetupCrashHandler) is called; there is no
// uninstall. Setting the environment variable "DisableExceptionHandler" to a true value ("1",
// "true" or "yes", case ignored) keeps the fault handlers out: faults then end the process the
// system's default way. Signals that another process sends, and abort, are not faults: they
// keep their default action.
//
// Threads: install from one thread at start-up, before faults can happen. The fatal-error path
// synchronises with atomic words only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/System/Debug/StackCrawl.h"
#include "platform/FaultSignals.h"

namespace Quillmar::Debug {

inline constexpr uint32_t kErrorFatalException = 0x13370001;
inline constexpr uint32_t kErrorAssertionFailure = 0x13370002;
inline constexpr int32_t kMaxReportHandlers = 16;
inline constexpr const char* kDisableExceptionHandler = "DisableExceptionHandler";

// The crash settings; the installed copy is process-wide.
struct CrashSettings {
  char reporterPath[1024] = {};  // the reporter's executable, "" for none
  char bundleFolder[1024] = {};  // the folder that holds the application bundle
  char programName[64] = {};
  char configurationName[64] = {};
  uint32_t projectNumber = 0;
  uint32_t buildNumber = 0;
};

// Facts gathered for a report; zeroed for every error.
struct ErrorFacts {
  char title[128];
  char criticalError[2048];
  char bundlePath[1024];
  char bundleFolder[1024];
  char bundleName[64];
  char timeStamp[64];
  char reportFolder[1024];
};

// The one process-wide error context, handed out by CrashState::Acquire.
struct ErrorContext {
  const char* message = nullptr;
  int32_t number = 0;  // -1 for a fatal exception (the line of an assertion)
  uint32_t code = 0;
  uint32_t exitCode = 0;  // 1 for a fatal exception
  const char* detail = nullptr;
  ThreadRecord* thread = nullptr;
  ErrorFacts* facts = nullptr;
};

using ReportHandler = void (*)(ErrorContext* context);
using ReportCondition = bool (*)(ErrorContext* context);

// (((a mod 100 + 1900) * 100 + b mod 10) * 10 + 1) * 10 + 1; the Vedev passes (13, 0).
uint32_t MakeProjectNumber(uint32_t a, uint32_t b);

// Zeroes the record and stores the name (63 characters at most), project and build. The bundle
// folder is the folder that holds the main bundle; the reporter is the executable of
// "Error Reporter.app" inside the resources of "Tales of Emberfal.app" beside the main bundle,
// when that file exists, else "".
void InitCrashSettings(CrashSettings* record, const char* programName, uint32_t projectNumber,
                       uint32_t buildNumber);
// The first candidate (folder joined with each name, taken as a bundle) whose executable exists
// becomes the reporter path; "" when none does.
void SetReporterApp(CrashSettings* record, const char* const* candidates, int32_t count,
                    const char* folder);
// Installs the settings, the fault handlers and the report handlers (see the top).
void InstallCrashHandler(const CrashSettings* record);
// The fault port and its server thread, unless "DisableExceptionHandler" is true. Answers 0,
// or the system error number that stopped it (nobody needs to read it).
int InstallExceptionPorts();
// The server loop: for ever, each message to ExceptionDemux.
void ExceptionServerThread();
// Checks a message: a well-formed fault message goes to OnMachException (which never returns);
// anything else is answered with kBadMessageId.
inline constexpr int32_t kBadMessageId = -303;
int32_t ExceptionDemux(const Platform::FaultMessage& message);
// Handles one fault (see the fatal-error path above); never returns.
[[noreturn]] void OnMachException(const Platform::FaultMessage& message);
// The exception's detail text: its name and its codes (at most 255 characters).
void FormatExceptionDetail(int32_t exception, const uint64_t* codes, int32_t codeCount, char* out,
                           size_t size);

namespace CrashState {
// Claims the single context for the code; null when it is claimed already. The context and its
// facts come zeroed; a fatal exception gets number -1 and exit code 1.
ErrorContext* Acquire(uint32_t code);
}  // namespace CrashState

// Gathers the facts, builds the critical-error text, runs the report handlers and ends the
// process with the context's exit code. Only the first call goes through; later ones answer at
// once.
void HandleFatalError(ErrorContext* context);
// Starts the reporter with the last report's path when a reporter is set and a report was
// written; does not wait for it.
void LaunchErrorReporter(ErrorContext* context);
// Claims the context for the code, stores the values and runs HandleFatalError.
void ReportFatal(uint32_t code, const char* message, int32_t number, const char* detail,
                 uint32_t exitCode);

// Adds a (handler, condition) pair; false when the table would reach kMaxReportHandlers pairs,
// so at most 15 are ever stored.
bool AddReportHandler(ReportHandler handler, ReportCondition condition);
bool AddReportHandlerAlways(ReportHandler handler);

// InitCrashSettings on the process-wide record, the configuration name (63 characters at most)
// and InstallCrashHandler. The short form passes "Release" and the project number rounded down
// to a multiple of 10, plus 1.
void SetupCrashHandler(const char* programName, const char* configurationName,
                       uint32_t projectNumber, uint32_t buildNumber);
void SetupCrashHandler(const char* programName, uint32_t projectNumber, uint32_t buildNumber);

// The local time now as "%04d-%02d-%02d %02d.%02d.%02d".
void FormatLocalTimestamp(char* out, size_t size);

// The installed settings (zero until installed).
const CrashSettings& GetCrashSettings();
// The code's name: "Fatal Exception", "Assertion Failure" or "Unknown Error".
const char* ErrorCodeName(uint32_t code);

// Forgets the installed settings, the report handlers, the claim and the once-flag, so that a
// test process may run the path again. The fault handlers stay.
void ResetCrashStateForTesting();
// The number of stored report handlers.
int32_t ReportHandlerCountForTesting();

}  // namespace Quillmar::Debug
