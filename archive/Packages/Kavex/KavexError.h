// How the archive library reports failures: the library-wide last error number (KFileGetLastError,
// one word for the whole process, last write wins), the calling thread's error word and its chain
// of error details (Quillmar::Error). The one place where the library touches them.
//
// Any thread. Messages are formatted through the core printf front end into 1024 bytes.
#pragma once

#include <cstdint>

namespace Quillmar::Kavex {

// The library's last error numbers.
enum KFileError : uint32_t {
  KFILE_ERROR_SUCCESS = 0,
  KFILE_ERROR_FILE_NOT_FOUND = 2,
  KFILE_ERROR_INVALID_HANDLE = 6,
  KFILE_ERROR_END_OF_FILE = 38,
  KFILE_ERROR_INVALID_PARAMETER = 87,
  KFILE_ERROR_FILE_IO_ERROR = 104,
  KFILE_ERROR_NOT_ARCHIVE = 108,
  KFILE_ERROR_INVALID_PARAMETERS = 110,
  KFILE_ERROR_PATCH_METADATA = 131,
  KFILE_ERROR_BAD_PATHNAME = 161,
  KFILE_ERROR_FILE_INVALID = 1006,
  KFILE_ERROR_NOT_AUTHENTICATED = 1244,
  KFILE_ERROR_CANNOT_CREATE_COPY_FILE = 2001,
  KFILE_ERROR_COPY_READ_FAILED = 2002,
  KFILE_ERROR_COPY_WRITE_FAILED = 2003,
  KFILE_ERROR_COPY_CLOSE_FAILED = 2004,
  KFILE_ERROR_OPEN_FAILED = 2012,
  KFILE_ERROR_NOT_LOCAL = 2100,
  KFILE_ERROR_INIT_TABLES = 2200,
  KFILE_ERROR_OUT_OF_HANDLES = 2201,
};

// The archive library's area tag of error details.
inline constexpr int32_t kArchiveDetailTag = 4;

// Sets the library-wide last error.
void SetLibraryLastError(uint32_t number);
uint32_t GetLibraryLastError();

// Sets the last error to `number` and records a detail with the same code and tag 4.
void ReportError(uint32_t number, const char* format, ...);
// Records a detail only (the last error stays as it was).
void ReportDetail(int32_t code, int32_t tag, const char* format, ...);
// Records a diagnostic of a step that failed without an error number of its own (the writer's
// "*** ..." lines, the table reader's "Unable to read ..."): a detail with code 0 and tag 4. A
// final line feed of the text is dropped. The library writes nothing to the standard streams.
void RecordDiagnostic(const char* format, ...);
// Sets the calling thread's core error word.
void SetThreadError(int32_t code);

// Queries of the calling thread's error details.
bool ThreadHasDetail(int32_t code, int32_t tag);
bool ThreadHasDetailTag(int32_t tag);
// The newest detail's code and text ("" and 0 when none); the thread's error word.
int32_t ThreadLastDetailCode();
const char* ThreadLastDetailText();
int32_t ThreadErrorWord();

}  // namespace Quillmar::Kavex
