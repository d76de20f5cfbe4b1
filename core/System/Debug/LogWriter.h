// The line writer that crash reports and stack listings are written through.
#pragma once

namespace Quillmar::Debug {

// Writes one formatted line per call (the writer adds the line end). Implementations say which
// threads may use them; the crash report's writer takes no lock and allocates nothing.
class ILogWriter {
 public:
  virtual ~ILogWriter() = default;
  // A null format writes an empty line. The format goes through the core printf front end.
  virtual void Write(const char* format, ...) = 0;
};

}  // namespace Quillmar::Debug
