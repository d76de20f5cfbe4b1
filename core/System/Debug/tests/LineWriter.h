// A line writer for tests: keeps every line written through it.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "core/System/Debug/LogWriter.h"

namespace Quillmar::Debug {

class LineWriter final : public ILogWriter {
 public:
  void Write(const char* format, ...) override {
    // Starting empty makes a null format record an empty line; text beyond 1023 characters is cut.
    char line[1024] = "";
    if (format != nullptr) {
      va_list args;
      va_start(args, format);
      vsnprintf(line, sizeof line, format, args);
      va_end(args);
    }
    lines.push_back(line);
  }
  // Ends every line with a newline, the last one included, so a writer without lines gives an
  // empty string.
  std::string Text() const {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }
  std::vector<std::string> lines;
};

}  // namespace Quillmar::Debug
