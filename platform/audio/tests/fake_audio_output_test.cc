// The recording audio output: buffers play for their duration on the monotonic clock, markers
// run in order, Quiet and Flush cut what plays and what waits.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/MonotonicClock.h"
#include "platform/audio/AudioOutput.h"

namespace Quillmar::Platform {
namespace {

// The clock is installed before any channel can open. Channels are locals of the tests, so their
// threads are joined before the output and the clock go away.
class FakeAudioOutputTest : public ::testing::Test {
 protected:
  FakeMonotonicClock clock;
  ScopedMonotonicClockForTesting scopedClock{&clock};
  FakeAudioOutput output;
  std::vector<uint8_t> second = std::vector<uint8_t>(8000 * 2, 0x11);  // one second, 8 kHz mono
  PcmFormat mono{1, 8000, 16};
};

TEST_F(FakeAudioOutputTest, BuffersPlayForTheirDurationOnTheClock) {
  std::atomic<int> called{0};
  auto channel = output.OpenChannel(0, [&](uint32_t parameter) { called += parameter; });
  ASSERT_TRUE(channel->QueueBuffer(mono, second.data(), 8000));
  channel->QueueCallback(5);
  EXPECT_TRUE(channel->IsBusy());
  clock.AdvanceMilliseconds(999);
  // One millisecond short of the buffer's 1000 ms the marker must still wait; the 50 ms of real
  // time give the worker a chance to run it too early.
  EXPECT_FALSE(output.WaitFor([](auto& c) { return !c[0].callbacks.empty(); }, 50));
  clock.AdvanceMilliseconds(1);
  ASSERT_TRUE(output.WaitFor([](auto& c) { return c[0].callbacks.size() == 1; }));
  EXPECT_EQ(called.load(), 5);
  EXPECT_TRUE(output.WaitFor([&](auto&) { return !channel->IsBusy(); }));
  const FakeChannelRecord record = output.Channels()[0];
  ASSERT_EQ(record.buffers.size(), 1u);
  EXPECT_EQ(record.buffers[0].bytes.size(), second.size());
  EXPECT_EQ(record.buffers[0].format, mono);
}

TEST_F(FakeAudioOutputTest, QuietEndsThePlayingBufferAndFlushDropsTheRest) {
  auto channel = output.OpenChannel(1, nullptr);
  channel->QueueBuffer(mono, second.data(), 8000);
  channel->QueueBuffer(mono, second.data(), 8000);
  channel->QueueCallback(1);
  // The clock stands still throughout this test, so neither buffer can end by itself.
  ASSERT_TRUE(output.WaitFor([&](auto&) { return channel->IsBusy(); }));
  // Flush comes before Quiet: the other way round, the worker could take the second buffer in
  // between and play it on the halted clock without end.
  channel->Flush();
  channel->Quiet();
  EXPECT_TRUE(output.WaitFor([&](auto&) { return !channel->IsBusy(); }));
  channel.reset();
  // The record is read after the channel was destroyed; the output still holds it.
  const FakeChannelRecord record = output.Channels()[0];
  EXPECT_TRUE(record.callbacks.empty());
  EXPECT_EQ(record.quiets, 1);
  EXPECT_EQ(record.flushes, 1);
  EXPECT_TRUE(record.closed);
  // The output has two devices by default, with indices 0 and 1.
  EXPECT_EQ(output.OpenChannel(2, nullptr), nullptr);  // no third device
  output.failingDevices = {0};
  EXPECT_EQ(output.OpenChannel(0, nullptr), nullptr);
}

}  // namespace
}  // namespace Quillmar::Platform
