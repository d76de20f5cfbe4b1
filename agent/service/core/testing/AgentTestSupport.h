// The fixture of the service core's tests: the log fixture of the core (a fresh folder holding the
// program's bundle, fake clocks, a log set up anew) with the Vedev's process-wide records back at
// their start values, and readers of the Vedev's stamped log files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/service/base/Log.h"
#include "agent/service/core/AgentState.h"
#include "agent/service/core/EventManager.h"
#include "agent/service/core/Options.h"
#include "core/System/Log/testing/LogTestSupport.h"

namespace Vedev::Testing {

class AgentTest : public Quillmar::Log::Testing::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    ResetLogStampForTesting();
    ResetRecords();
  }
  void TearDown() override {
    ResetRecords();
    ResetLogStampForTesting();
    LogTest::TearDown();
  }

  // The text of one of the Vedev's log files (kLogGeneral, kLogShutdown, ...) of this run.
  std::string ReadLog(const char* name) {
    char stamped[kLogFileNameSize];
    MakeLogFileName(name, stamped, sizeof(stamped));
    return ReadText(stamped);
  }

  // The records of a log file without their time prefix ("hh:mm:ss.ffff "), one per line, banner
  // lines left out.
  std::vector<std::string> LogLines(const char* name) {
    std::vector<std::string> lines;
    const std::string text = ReadLog(name);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      if (line.size() > 14 && line[2] == ':' && line[13] == ' ') lines.push_back(line.substr(14));
      start = end + 1;
    }
    return lines;
  }

 private:
  static void ResetRecords() {
    GetAgentState()->ResetForTesting();
    GetEventManager()->ResetForTesting();
    *GetOptions() = Options();
  }
};

}  // namespace Vedev::Testing
