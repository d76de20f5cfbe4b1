/*
 * Keeps the process-wide last error number and files error details under the calling thread.
 * ReportError sets the number and then adds a detail, while ReportDetail and RecordDiagnostic
 * leave the number alone; all three end in Record. QM_KAVEX_HAVE_ERROR_CHAIN decides whether
 * details and the error word live in the core's record or in a thread-local ring, and the queries
 * at the end read the same place.
 */
#include "archive/Packages/Kavex/KavexError.h"

#include <atomic>
#include <cstdarg>

#include "core/System/File/FileError.h"
#include "core/System/String/String.h"

#if QM_KAVEX_HAVE_ERROR_CHAIN
#include "core/System/Error/Error.h"
#endif

namespace Quillmar::Kavex {

namespace {
std::atomic<uint32_t> g_lastError{0};

#if !QM_KAVEX_HAVE_ERROR_CHAIN
// Until the core's error record is linked in: the thread's newest details, newest last.
struct FallbackDetail {
  int32_t code = 0;
  int32_t tag = 0;
  char text[1024] = {};
};
// A ring of the 16 newest details. The count is the total recorded, not the number held, and count
// % 16 is the next slot: the 17th detail finds count at 16 and replaces slot 0, the oldest.
struct FallbackRecord {
  int32_t word = 0;
  FallbackDetail details[16];
  uint32_t count = 0;
};
thread_local FallbackRecord t_record;
#endif

void Record(int32_t code, int32_t tag, const char* format, va_list args) {
  char text[1024];
  Quillmar::String::VFormat(text, sizeof text, format, args);
#if QM_KAVEX_HAVE_ERROR_CHAIN
  Quillmar::Error::SetLastInfo(code, text, tag);
#else
  FallbackDetail& d = t_record.details[t_record.count % 16];
  d.code = code;
  d.tag = tag;
  Quillmar::String::Copy(d.text, text, sizeof d.text);
  ++t_record.count;
#endif
}
}  // namespace

void SetLibraryLastError(uint32_t number) {
  // Relaxed order is enough for a lone number, but reading it promises nothing about other memory
  // the reporting thread wrote.
  g_lastError.store(number, std::memory_order_relaxed);
}
uint32_t GetLibraryLastError() {
  return g_lastError.load(std::memory_order_relaxed);
}

void ReportError(uint32_t number, const char* format, ...) {
  SetLibraryLastError(number);
  va_list args;
  va_start(args, format);
  Record(static_cast<int32_t>(number), kArchiveDetailTag, format, args);
  va_end(args);
}

void ReportDetail(int32_t code, int32_t tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Record(code, tag, format, args);
  va_end(args);
}

void RecordDiagnostic(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  Quillmar::String::VFormat(text, sizeof text, format, args);
  va_end(args);
  const size_t length = Quillmar::String::Length(text);
  if (length > 0 && text[length - 1] == '\n') text[length - 1] = 0;
  // The finished text goes in as an argument, since a percent sign in it would otherwise be read
  // as a format again.
  ReportDetail(0, kArchiveDetailTag, "%s", text);
}

void SetThreadError(int32_t code) {
#if QM_KAVEX_HAVE_ERROR_CHAIN
  Quillmar::Error::SetLast(code);
#else
  t_record.word = code;
#endif
}

bool ThreadHasDetail(int32_t code, int32_t tag) {
  // The file layers record their own details; until they report through the core chain, their
  // newest one is asked as well.
  if (Quillmar::File::LastErrorCode() == code && Quillmar::File::LastErrorDetailTag() == tag) {
    return true;
  }
#if QM_KAVEX_HAVE_ERROR_CHAIN
  return Quillmar::Error::FindDetail(Quillmar::Error::GetLastInfo(), code, tag) != nullptr;
#else
  const uint32_t n = t_record.count < 16 ? t_record.count : 16;
  for (uint32_t i = 0; i < n; ++i) {
    // Walks back from the newest: with count 18 the slots are 1, 0, 15 and so on down to 2. With
    // count 0 the loop body is not entered, so the subtraction cannot wrap there.
    const FallbackDetail& d = t_record.details[(t_record.count - 1 - i) % 16];
    if (d.code == code && d.tag == tag) return true;
  }
  return false;
#endif
}

bool ThreadHasDetailTag(int32_t tag) {
  if (Quillmar::File::LastErrorDetailTag() == tag) return true;
#if QM_KAVEX_HAVE_ERROR_CHAIN
  for (const Quillmar::Error::Detail* d = Quillmar::Error::GetLastInfo(); d != nullptr;
       d = d->next) {
    // In the core's chain the tag is compared with the detail's number field, not its code.
    if (d->number == tag) return true;
  }
  return false;
#else
  const uint32_t n = t_record.count < 16 ? t_record.count : 16;
  for (uint32_t i = 0; i < n; ++i) {
    if (t_record.details[(t_record.count - 1 - i) % 16].tag == tag) return true;
  }
  return false;
#endif
}

// A result of 0 can also mean that the newest detail is a diagnostic, which carries code 0. Unlike
// ThreadHasDetail, this does not ask the file layers.
int32_t ThreadLastDetailCode() {
#if QM_KAVEX_HAVE_ERROR_CHAIN
  const Quillmar::Error::Detail* d = Quillmar::Error::GetLastInfo();
  return d != nullptr ? d->code : 0;
#else
  return t_record.count == 0 ? 0 : t_record.details[(t_record.count - 1) % 16].code;
#endif
}

const char* ThreadLastDetailText() {
#if QM_KAVEX_HAVE_ERROR_CHAIN
  const Quillmar::Error::Detail* d = Quillmar::Error::GetLastInfo();
  return d != nullptr && d->text != nullptr ? d->text : "";
#else
  // The pointer leads into the ring, so the text is replaced once 16 more details have been
  // recorded on this thread; copy it to keep it longer.
  return t_record.count == 0 ? "" : t_record.details[(t_record.count - 1) % 16].text;
#endif
}

int32_t ThreadErrorWord() {
#if QM_KAVEX_HAVE_ERROR_CHAIN
  return Quillmar::Error::GetLast();
#else
  return t_record.word;
#endif
}

}  // namespace Quillmar::Kavex
