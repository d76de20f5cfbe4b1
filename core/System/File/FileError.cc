// The file layers report through the calling thread's error record: the file error code is its
// first word, the system error number its second, and each reported failure adds a detail with
// the file-system area tag.
#include "core/System/File/FileError.h"

#include <cstdarg>

#include "core/System/Error/Error.h"
#include "core/System/String/String.h"

namespace Quillmar::File {

void SetErrorCode(int32_t code) {
  Error::SetLast(code);
}

void SetErrorCodeAndSystem(int32_t code, int systemError) {
  Error::SetLast(code);
  Error::SetLastExtra(systemError);
}

void ReportError(int32_t code, int systemError, int32_t tag, const char* format, ...) {
  Error::SetLast(code);
  if (systemError >= 0) Error::SetLastExtra(systemError);
  char text[1024];
  va_list args;
  va_start(args, format);
  String::VFormat(text, sizeof text, format, args);
  va_end(args);
  Error::SetLastInfo(code, text, tag);
}

int32_t LastErrorCode() {
  return Error::GetLast();
}

int LastSystemError() {
  return Error::GetLastExtra();
}

const char* LastErrorDetail() {
  const Error::Detail* detail = Error::GetLastInfo();
  return detail != nullptr && detail->text != nullptr ? detail->text : "";
}

int32_t LastErrorDetailTag() {
  const Error::Detail* detail = Error::GetLastInfo();
  return detail != nullptr ? detail->number : 0;
}

}  // namespace Quillmar::File
