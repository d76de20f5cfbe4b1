// Printf-style formatting into a buffer of a fixed size, as the request bodies are built: a
// longer text is cut so that the terminator fits.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

#include "core/System/String/String.h"

namespace Corvane {

inline std::string FormatBounded(size_t size, const char* format, va_list args) {
  std::vector<char> text(size, '\0');
  Quillmar::String::VFormat(text.data(), text.size(), format, args);
  return text.data();
}

}  // namespace Corvane
