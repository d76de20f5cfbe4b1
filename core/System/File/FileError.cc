// Until the thread error record and the error-detail chain land, the file layers keep the last
// code, system error number and detail text of each thread here. Only this file changes when
// they do.
#include "core/System/File/FileError.h"

#include <cstdarg>
#include <cstdio>

namespace Quillmar::File {

namespace {
struct ThreadRecord {
  int32_t code = 0;
  int systemError = 0;
  int32_t detailCode = 0;
  int32_t detailTag = 0;
  char detail[1024] = {};
};
thread_local ThreadRecord t_record;
}  // namespace

void SetErrorCode(int32_t code) {
  t_record.code = code;
}

void SetErrorCodeAndSystem(int32_t code, int systemError) {
  t_record.code = code;
  t_record.systemError = systemError;
}

void ReportError(int32_t code, int systemError, int32_t tag, const char* format, ...) {
  t_record.code = code;
  if (systemError >= 0) t_record.systemError = systemError;
  va_list args;
  va_start(args, format);
  vsnprintf(t_record.detail, sizeof t_record.detail, format, args);
  va_end(args);
  t_record.detailCode = code;
  t_record.detailTag = tag;
}

int32_t LastErrorCode() {
  return t_record.code;
}
int LastSystemError() {
  return t_record.systemError;
}
const char* LastErrorDetail() {
  return t_record.detail;
}
int32_t LastErrorDetailTag() {
  return t_record.detailTag;
}

}  // namespace Quillmar::File
