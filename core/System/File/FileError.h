// How the file layers report a failure to the calling thread: the file error code (first word of
// the thread's error record), the system error number (second word) and an error detail with the
// file-system tag. The one place where errno turns into the file error codes.
#pragma once

#include <cstdint>

namespace Quillmar::File {

// Sets the thread's file error code only.
void SetErrorCode(int32_t code);
// Sets the code and the system error number.
void SetErrorCodeAndSystem(int32_t code, int systemError);
// Sets the code, and records a detail with the same code, the given tag and the message
// formatted (printf) into 1024 bytes. systemError < 0 leaves the record's second word alone.
void ReportError(int32_t code, int systemError, int32_t tag, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace Quillmar::File

namespace Quillmar::File {
// Readers of the same record (the last detail's text and tag).
int32_t LastErrorCode();
int LastSystemError();
const char* LastErrorDetail();
int32_t LastErrorDetailTag();
}  // namespace Quillmar::File
