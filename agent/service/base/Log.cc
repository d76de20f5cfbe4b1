/*
 * Puts the run's stamp into the file name on each call and passes the record to the core log; Log
 * and LogAndPrint both go through LogV.
 */
#include "agent/service/base/Log.h"

#include <cstdio>

#include "core/System/Log/Log.h"

namespace Vedev {

void LogV(const char* name, int32_t channel, const char* format, va_list args) {
  char stamped[kLogFileNameSize];
  MakeLogFileName(name, stamped, sizeof(stamped));
  Quillmar::Log::VPrintf(channel, stamped, format, args);
}

void Log(const char* name, int32_t channel, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogV(name, channel, format, args);
  va_end(args);
}

void LogAndPrint(const char* name, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // LogV uses up args, so the copy for standard output must be taken before that call.
  va_copy(copy, args);
  LogV(name, 0, format, args);
  std::vfprintf(stdout, format, copy);
  std::fflush(stdout);
  va_end(copy);
  va_end(args);
}

}  // namespace Vedev
