// The Vedev's log files: stamped names, one stamp per run, and records reaching the core log.
#include <gtest/gtest.h>

#include <string>

#include "agent/service/base/Log.h"
#include "core/System/Log/testing/LogTestSupport.h"

namespace Vedev {
namespace {

class VedevLog : public Quillmar::Log::Testing::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    // The offset sets local time apart from UTC, so a test can tell which of the two a text
    // carries.
    m_wall.SetLocalOffsetSeconds(3600);  // local time is UTC + 1 h: 06:06:07.123
    // The stamp is kept for the whole process. Without this reset a test would see the one
    // computed by an earlier test, from another clock.
    ResetLogStampForTesting();
  }
  void TearDown() override {
    ResetLogStampForTesting();
    LogTest::TearDown();
  }

  static std::string Stamped(const char* name, size_t size = kLogFileNameSize) {
    // The filler shows a missing terminator: the returned text would then run on into the x's. The
    // size counts the terminator, so a buffer of 8 holds 7 characters.
    std::string buffer(size, 'x');
    MakeLogFileName(name, buffer.data(), size);
    return buffer.c_str();
  }
};

TEST_F(VedevLog, StampIsTheLocalTimeOfTheFirstCall) {
  EXPECT_STREQ(GetLogStamp(), "20110304-060607123");
  // Eight digits of date, a dash and nine digits of time make 18 characters; the terminator is not
  // counted.
  EXPECT_EQ(std::string(GetLogStamp()).size(), kLogStampLength);
  // A minute later the stamp is still the first one.
  AdvanceMilliseconds(60000);
  EXPECT_STREQ(GetLogStamp(), "20110304-060607123");
}

TEST_F(VedevLog, FileNamesCarryTheStamp) {
  struct Case {
    const char* name;
    std::string stamped;
  } cases[] = {
      {"Logs/Vedev.log", "Logs/Vedev-20110304-060607123.log"},
      {"Shutdown.log", "Shutdown-20110304-060607123.log"},
      {"Logs/ZozuvEzaroz.log", "Logs/ZozuvEzaroz-20110304-060607123.log"},
      {"Vedev", "Vedev-20110304-060607123"},
      {"a.b/c.log", "a.b/c-20110304-060607123.log"},  // the last "." counts
      {"", "-20110304-060607123"},
      {nullptr, "-20110304-060607123"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Stamped(c.name), c.stamped) << (c.name != nullptr ? c.name : "<null>");
  }
}

TEST_F(VedevLog, LongNamesAreCutAndTerminated) {
  // The name alone is longer than the buffer, so the cut falls before the stamp and the extension,
  // and only n's remain.
  const std::string longName(2000, 'n');
  const std::string stamped = Stamped((longName + ".log").c_str());
  EXPECT_EQ(stamped, std::string(kLogFileNameSize - 1, 'n'));
  // A small buffer keeps size - 1 bytes.
  EXPECT_EQ(Stamped("Logs/Vedev.log", 8), "Logs/Ve");
  // Eleven characters fit, which is exactly the name and the dash; the stamp is lost entirely.
  EXPECT_EQ(Stamped("Logs/Vedev.log", 12), "Logs/Vedev-");
  MakeLogFileName("x.log", nullptr, 10);  // does nothing
}

TEST_F(VedevLog, RecordsOfOneRunShareOneFile) {
  Log(kLogGeneral, 0, "first %d\n", 1);
  AdvanceMilliseconds(60000);
  Log(kLogGeneral, 0, "second %s\n", "line");
  const std::string text = ReadText("Logs/Vedev-20110304-060607123.log");
  // The record's time is UTC (05:06) while the file name carries local time (06:06). The second
  // record is a minute later but lands in the same file, because the stamp does not move.
  EXPECT_NE(text.find("05:06:07.1234 first 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("05:07:07.1234 second line\n"), std::string::npos) << text;
}

TEST_F(VedevLog, LogAndPrintWritesTheFileAndStandardOutput) {
  // Capturing has to start before the call, or the text would go to the real standard output.
  testing::internal::CaptureStdout();
  LogAndPrint(kLogErrors, "%s: %s\n", "File", "not found");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "File: not found\n");
  EXPECT_NE(ReadText("Logs/ZozuvEzaroz-20110304-060607123.log").find("File: not found\n"),
            std::string::npos);
}

TEST_F(VedevLog, SwitchedOffChannelWritesNothing) {
  Log(kLogGeneral, Quillmar::Log::kChannelOff, "dropped\n");
  // The file must not even be created, not merely stay empty.
  EXPECT_FALSE(Exists("Logs/Vedev-20110304-060607123.log"));
}

}  // namespace
}  // namespace Vedev
