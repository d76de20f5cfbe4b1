// Channels: switched-off channels, the callback channel and its line cap, shared files, channel
// settings, timed closes and concurrent writers.
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/System/Log/Log.h"
#include "core/System/Log/LogTable.h"
#include "core/System/Log/testing/LogTestSupport.h"

namespace Quillmar::Log {
namespace {

using Testing::LogTest;
using Testing::StartBanner;

// Holds copies of both strings, so a test can read them after the callback has returned.
struct Received {
  std::string name;
  std::string text;
};
// Global because the callbacks are plain functions with no argument for a context. No lock guards
// it, so only tests that log from a single thread may use it.
std::vector<Received> g_received;

// A null name is stored as "<null>", since a std::string must not be built from a null pointer.
void Collect(const char* name, const char* text) {
  g_received.push_back({name != nullptr ? name : "<null>", text});
}

// A callback that logs again from inside the log's lock.
void LogAgain(const char* name, const char* text) {
  Collect(name, text);
  // Channel 0 writes to a file, so this nested record does not come back to the callback.
  Printf(0, "nested.log", "from callback: %s", text);
}

class Channels : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    // The vector outlives each fixture object, so records of an earlier test in the same process
    // would otherwise be counted here.
    g_received.clear();
  }
};

TEST_F(Channels, EachChannelWritesOrDropsAsItShould) {
  // No callback is set in this test, so channel 4 drops its record just as 3 and -1 do.
  struct Case {
    int32_t channel;
    bool written;
  } cases[] = {{0, true},  {1, true}, {2, true},  {3, false},
               {4, false}, {5, true}, {12, true}, {-1, false}};
  for (const Case& c : cases) {
    const std::string name = "ch" + std::to_string(c.channel) + ".log";
    Printf(c.channel, name.c_str(), "x\n");
    EXPECT_EQ(Exists(name), c.written) << c.channel;
    if (c.written) {
      EXPECT_EQ(ReadText(name), StartBanner() + "05:06:07.1234 x\n") << c.channel;
    }
  }
}

TEST_F(Channels, ChannelFourHandsRecordsToTheCallbackCutAt1023) {
  Printf(4, "cb.log", "no callback yet\n");
  Debug::SetErrorCallback(&Collect);
  Printf(4, "cb.log", "code %d\n", 7);
  const std::string longText(3000, 'L');
  Printf(4, nullptr, "%s", longText.c_str());
  Debug::SetErrorCallback(nullptr);
  Printf(4, "cb.log", "removed again\n");

  // Four records were sent; the ones before the callback was set and after it was removed reached
  // nobody.
  ASSERT_EQ(g_received.size(), 2u);
  EXPECT_EQ(g_received[0].name, "cb.log");
  EXPECT_EQ(g_received[0].text, "code 7\n");  // no time prefix
  EXPECT_EQ(g_received[1].name, "<null>");
  EXPECT_EQ(g_received[1].text, longText.substr(0, 1023));
  EXPECT_FALSE(Exists("cb.log"));
}

TEST_F(Channels, TheCallbackMayLogAgain) {
  Debug::SetErrorCallback(&LogAgain);
  Printf(4, "cb.log", "outer\n");
  Debug::SetErrorCallback(nullptr);
  // Only the outer record arrives here; the nested one is found in its file instead.
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(ReadText("nested.log"), StartBanner() + "05:06:07.1234 from callback: outer\n");
}

TEST_F(Channels, SwitchingChannelZeroOffSilencesEveryChannel) {
  SetChannelOption(0, kOptionDisabled, 1);
  // Channel 5 writes by default, as the table of cases above shows, so a missing file here comes
  // from channel 0's switch.
  Printf(5, "five.log", "x\n");
  Printf(0, "zero.log", "x\n");
  EXPECT_FALSE(Exists("five.log"));
  EXPECT_FALSE(Exists("zero.log"));
}

TEST_F(Channels, OneNameOnTwoChannelsSharesTheFirstChannelsFile) {
  // Channel 6 would truncate ("w") and print no time; the file stays channel 0's.
  SetChannelOption(6, kOptionMode, reinterpret_cast<uintptr_t>("w"));
  // Channel 0 has to write first, because the channel that opens the file decides its mode and
  // prefix.
  Printf(0, "shared.log", "zero\n");
  Printf(6, "shared.log", "six\n");
  EXPECT_EQ(ReadText("shared.log"), StartBanner() + "05:06:07.1234 zero\n05:06:07.1234 six\n");
  // Opened by channel 6, its mode applies: every open truncates, and a slot's later opens count
  // the file as new (date banner).
  SetChannelOption(6, kOptionNoTimePrefix, 1);
  Printf(6, "six.log", "one\n");
  // Closes the file, so that the next record opens it again with "w" and erases "one" together
  // with the start banner.
  Flush(6);
  Printf(6, "six.log", "two\n");
  EXPECT_EQ(ReadText("six.log"), Testing::DateBanner() + "two\n");
}

TEST_F(Channels, ChannelSettingsFallBackToChannelZero) {
  // Channel 7 is given no settings of its own, so both the missing prefix and the missing banner
  // must come from channel 0.
  SetChannelOption(0, kOptionNoTimePrefix, 1);
  SetChannelOption(0, kOptionHeaderBuilder, 0);
  Printf(7, "bare.log", "plain\n");
  EXPECT_EQ(ReadText("bare.log"), "plain\n");
  SetChannelOption(0, kOptionMode, reinterpret_cast<uintptr_t>("bogus"));
  Printf(8, "bogus.log", "x\n");
  EXPECT_FALSE(Exists("bogus.log"));
}

TEST_F(Channels, TimedCloseHonoursEachChannelsLimits) {
  Printf(0, "zero.log", "x\n");
  Printf(1, "one.log", "x\n");  // channel 1 keeps files open 1 ms at most
  // The table stays locked until Unlock below, so the slots can be read directly in between.
  LogTable* table = Lock(0);
  ASSERT_NE(table, nullptr);
  // 2 ms is past channel 1's limit of 1 ms but well within channel 0's, so just one of the two
  // files is due.
  AdvanceMilliseconds(2);
  CloseFiles(table, false);
  auto isOpen = [&](const char* name) {
    for (const LogFileSlot& slot : table->slots) {
      // A slot can keep its name after its file is closed, so the file pointer decides, not the
      // name.
      if (slot.name != nullptr && std::string(slot.name) == name) return slot.file != nullptr;
    }
    return false;
  };
  EXPECT_TRUE(isOpen("zero.log"));
  EXPECT_FALSE(isOpen("one.log"));
  AdvanceMilliseconds(15000);  // past channel 0's idle limit
  CloseFiles(table, false);
  EXPECT_FALSE(isOpen("zero.log"));
  Unlock();
}

TEST_F(Channels, RecordsOfConcurrentWritersNeverInterleave) {
  constexpr int kThreads = 6;
  constexpr int kRecords = 200;
  // Set the table up first: threads that wait for the set-up sleep, which moves the fake clock
  // and with it the banner's time.
  ASSERT_NE(GetTable(), nullptr);
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // Takes t by value, because the loop changes it while the threads run.
    writers.emplace_back([t] {
      const std::string body(100, static_cast<char>('a' + t));
      // Even threads use channel 0 and odd ones channel 5, so the test also covers two channels
      // writing to one file.
      for (int i = 0; i < kRecords; ++i) Printf(t % 2 == 0 ? 0 : 5, "mt.log", "%s\n", body.c_str());
    });
  }
  for (std::thread& writer : writers) writer.join();
  const std::string text = ReadText("mt.log");
  ASSERT_EQ(text.compare(0, StartBanner().size(), StartBanner()), 0);
  std::istringstream lines(text.substr(StartBanner().size()));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    // The prefix "05:06:07.1234 " takes 14 characters: 8 for the time, 5 for the fraction with its
    // point, and a space.
    ASSERT_EQ(line.size(), 14u + 100u) << line;
    EXPECT_EQ(line.substr(0, 9), "05:06:07.");
    EXPECT_EQ(line[13], ' ');
    // Each thread writes a single letter of its own, so one byte from another writer breaks the
    // match.
    EXPECT_EQ(line.substr(14), std::string(100, line[14]));
  }
  // 6 threads with 200 records each must give 1200 lines; a lost record would pass the checks on
  // single lines but not this one.
  EXPECT_EQ(count, kThreads * kRecords);
}

TEST_F(Channels, FirstCallsFromManyThreadsSetUpOneTable) {
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, so each thread can write its own element
  // without a lock.
  std::vector<LogTable*> seen(8, nullptr);
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = GetTable(); });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(seen[0], nullptr);
  for (LogTable* table : seen) EXPECT_EQ(table, seen[0]);
}

}  // namespace
}  // namespace Quillmar::Log
