// Catches the Launcher's log lines (core log channel 4) for the life of a scope, so that a test
// reads what the flow logged instead of a file.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/System/Log/Log.h"

namespace Corvane::Testing {

class LogCapture {
 public:
  LogCapture() {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().clear();
    Quillmar::Debug::SetErrorCallback(&Catch);
  }
  ~LogCapture() { Quillmar::Debug::SetErrorCallback(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(Mutex());
    std::vector<std::string> lines;
    lines.swap(Lines());
    return lines;
  }
  // The caught lines that contain the text.
  std::vector<std::string> Matching(const std::string& text) {
    std::lock_guard<std::mutex> lock(Mutex());
    std::vector<std::string> found;
    for (const std::string& line : Lines()) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }
  bool Contains(const std::string& text) { return !Matching(text).empty(); }

 private:
  static void Catch(const char* name, const char* text) {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().push_back(text);
  }
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
};

}  // namespace Corvane::Testing
