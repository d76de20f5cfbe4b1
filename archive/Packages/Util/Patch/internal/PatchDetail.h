// How the patch code leaves a readable reason in the calling thread's error-detail chain: code
// 1006 (the file is not a valid patch), the archive library's tag. The library's last error is
// left alone; only ApplyTransform's refusal of a transform sets it.
#pragma once

#include <cstdint>

#include "archive/Packages/Kavex/KavexError.h"

namespace Quillmar::Patch {

template <typename... Args>
void Refuse(const char* format, Args... args) {
  Kavex::ReportDetail(static_cast<int32_t>(Kavex::KFILE_ERROR_FILE_INVALID),
                      Kavex::kArchiveDetailTag, format, args...);
}

}  // namespace Quillmar::Patch
