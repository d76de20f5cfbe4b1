#include "shared/System/Report.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "core/System/File/Bundle.h"

namespace Quillmar::Util {

namespace {

std::atomic<ProblemSink> g_sink{nullptr};

}  // namespace

void ReportProblem(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  const ProblemSink sink = g_sink.load(std::memory_order_acquire);
  (sink != nullptr ? sink : Quillmar::Debug::WriteStderr)(line);
}

ProblemSink SetProblemSink(ProblemSink sink) {
  return g_sink.exchange(sink, std::memory_order_acq_rel);
}

}  // namespace Quillmar::Util
