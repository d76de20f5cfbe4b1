#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/System/Debug/StackCrawl.h"
#include "core/System/Debug/tests/LineWriter.h"
#include "platform/LoadedImages.h"

namespace Quillmar::Debug {
namespace {

// ---- Frame walk over a stack laid out by hand ----

// A chain of frames in memory: frame i at words[2 i] holds the next frame's address and the
// return address 0x1000 + i.
struct FakeStack {
  explicit FakeStack(size_t frames) : words(2 * frames + 2, 0) {
    for (size_t i = 0; i + 1 < frames; ++i) {
      words[2 * i] = reinterpret_cast<uintptr_t>(&words[2 * (i + 1)]);
      words[2 * i + 1] = 0x1000 + i;
    }
  }
  uint64_t Frame(size_t i) { return reinterpret_cast<uintptr_t>(&words[2 * i]); }
  ThreadRecord Record() {
    ThreadRecord record;
    record.instructionPointer = 0xabc;
    record.framePointer = Frame(0);
    record.stackPointer = Frame(0) - 64;
    record.threadPort = 77;
    return record;
  }
  std::vector<uint64_t> words;
};

TEST(FrameWalkTest, FollowsTheChainFromTheRecordsRegisters) {
  FakeStack stack(5);
  const ThreadRecord record = stack.Record();
  ThreadFrames entry;
  // The last frame's next pointer is 0, which is not above it: the walk ends there.
  ASSERT_EQ(StackCrawl::CaptureThread(&entry, entry.frames, 50, &record, 0), 5u);
  EXPECT_EQ(entry.frameCount, 5u);
  EXPECT_EQ(entry.threadPort, 77u);
  EXPECT_EQ(entry.frames[0].pc, 0xabcu);
  EXPECT_EQ(entry.frames[0].slot, record.stackPointer);
  for (size_t i = 1; i < 5; ++i) {
    EXPECT_EQ(entry.frames[i].pc, 0x1000 + i - 1);
    EXPECT_EQ(entry.frames[i].fp, stack.Frame(i));
    EXPECT_EQ(entry.frames[i].slot, stack.Frame(i - 1) + sizeof(void*));
  }
}

// A thread stopped where no frame pointer is set (a leaf function of an optimised build, or a
// chain that starts at 0) is its own position and nothing more: never the calling thread's walk.
TEST(FrameWalkTest, ARecordWithoutAFramePointerIsItsPositionAlone) {
  FakeStack stack(5);
  ThreadRecord record = stack.Record();
  record.framePointer = 0;
  ThreadFrames entry;
  ASSERT_EQ(StackCrawl::CaptureThread(&entry, entry.frames, 50, &record, 0), 1u);
  EXPECT_EQ(entry.threadPort, 77u);
  EXPECT_EQ(entry.frames[0].pc, 0xabcu);
  EXPECT_EQ(StackCrawl::CaptureFromContext(&entry, &record, 0), 1u);
  EXPECT_EQ(entry.frames[0].pc, 0xabcu);
}

TEST(FrameWalkTest, StopsAtAnUntrustworthyLink) {
  struct Case {
    const char* what;
    uint64_t (*link)(FakeStack&);  // what frame 2 points to
    uint32_t frames;               // frames recorded
  };
  const Case cases[] = {
      {"points below itself", [](FakeStack& s) { return s.Frame(1); }, 3},
      {"points at itself", [](FakeStack& s) { return s.Frame(2); }, 3},
      {"is not a multiple of the word", [](FakeStack& s) { return s.Frame(3) + 3; }, 3},
      {"is zero", [](FakeStack&) { return uint64_t{0}; }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeStack stack(4);
    stack.words[4] = c.link(stack);
    const ThreadRecord record = stack.Record();
    ThreadFrames entry;
    EXPECT_EQ(StackCrawl::CaptureThread(&entry, entry.frames, 50, &record, 0), c.frames);
  }
}

TEST(FrameWalkTest, RecordsAnUnreadableFrameButDoesNotWalkPastIt) {
  // Two pages: the frames in the first, the second unreadable.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* memory =
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<char*>(memory) + page, page, PROT_NONE), 0);
  auto* words = static_cast<uint64_t*>(memory);
  words[0] = reinterpret_cast<uintptr_t>(&words[2]);
  words[1] = 0x2000;
  words[2] = reinterpret_cast<uintptr_t>(memory) + page;  // above, aligned, unreadable
  words[3] = 0x2001;
  ThreadRecord record;
  record.instructionPointer = 0xabc;
  record.framePointer = reinterpret_cast<uintptr_t>(memory);
  ThreadFrames entry;
  EXPECT_EQ(StackCrawl::CaptureThread(&entry, entry.frames, 50, &record, 0), 3u);
  EXPECT_EQ(entry.frames[2].pc, 0x2001u);
  EXPECT_FALSE(IsReadable(reinterpret_cast<uintptr_t>(memory) + page - 8, 16));
  EXPECT_TRUE(IsReadable(reinterpret_cast<uintptr_t>(memory), page));
  munmap(memory, 2 * page);
}

TEST(FrameWalkTest, KeepsToTheMaximumTheSkipAndTheStepLimit) {
  FakeStack stack(400);
  const ThreadRecord record = stack.Record();
  ThreadFrames entry;
  EXPECT_EQ(StackCrawl::CaptureThread(&entry, entry.frames, 7, &record, 0), 7u);
  EXPECT_EQ(StackCrawl::CaptureThread(&entry, entry.frames, 3, &record, 2), 3u);
  EXPECT_EQ(entry.frames[0].pc, 0x1001u);  // the first two positions were skipped

  std::vector<Frame> many(1000);
  EXPECT_EQ(StackCrawl::CaptureThread(&entry, many.data(), 1000, &record, 0), kMaxWalkSteps);
  EXPECT_EQ(StackCrawl::CaptureFromContext(&entry, &record, 0), kMaxThreadFrames);
  EXPECT_EQ(entry.frames[0].pc, 0x1000u);  // skip + 1
}

// ---- The calling thread, with symbols ----

__attribute__((noinline)) uint32_t WalkHereForTest(ThreadFrames* entry) {
  const uint32_t count = StackCrawl::CaptureThread(entry, entry->frames, 50, nullptr, 0);
  asm volatile("" ::: "memory");  // keeps the call from becoming a tail call
  return count;
}

std::string FramesText(const ThreadFrames& entry) {
  LineWriter writer;
  WriteThreadFrames(&writer, entry);
  return writer.Text();
}

TEST(StackCrawlTest, WalksTheCallingThreadWithNames) {
  ThreadFrames entry;
  const uint32_t count = WalkHereForTest(&entry);
  // The test framework's own frames may lack frame pointers: the walk reaches at least us.
  ASSERT_GE(count, 2u) << FramesText(entry);
  EXPECT_EQ(entry.threadPort, static_cast<uint32_t>(Platform::GetFaultSignals().CurrentThread()));
  const std::string text = FramesText(entry);
  // The walker's own frame is left out: the first line names its caller.
  EXPECT_EQ(text.find("CaptureThread"), std::string::npos) << text;
  EXPECT_NE(text.find("WalkHereForTest("), std::string::npos) << text;
  EXPECT_NE(text.find("WalksTheCallingThreadWithNames"), std::string::npos) << text;
}

__attribute__((noinline)) int SymbolTargetForTest(int value) {
  return value * 3 + 1;
}

TEST(StackCrawlTest, SymbolizesAddressesOfTheProgram) {
  const uint64_t address = reinterpret_cast<uintptr_t>(&SymbolTargetForTest) + 5;
  char name[256];
  int32_t offset = -1;
  ASSERT_TRUE(StackCrawl::Symbolize(address, name, sizeof name, &offset));
  EXPECT_EQ(offset, 5);
  // Demangled: the namespaces and the parameter list show.
  EXPECT_STREQ(name, "Quillmar::Debug::(anonymous namespace)::SymbolTargetForTest(int)");

  SymbolResult result;
  SymbolizeAddress(&result, address, 1);  // bit 0: no lookup
  EXPECT_STREQ(result.symbol, "");
  SymbolizeAddress(&result, address, 0);
  EXPECT_EQ(result.offset, 5u);

  EXPECT_FALSE(StackCrawl::Symbolize(0x10, name, sizeof name, &offset));
  EXPECT_STREQ(name, "");
  EXPECT_EQ(offset, 0);
  EXPECT_FALSE(StackCrawl::Symbolize(address, nullptr, 0, &offset));
}

TEST(StackCrawlTest, SplitsTheOffsetOffASymbolText) {
  struct Case {
    const char* text;
    bool split;
    const char* name;
    int32_t offset;
  };
  const Case cases[] = {
      {"Foo::bar() + 12", true, "Foo::bar()", 12},
      {"main+7", true, "main", 7},
      {"operator+ + 3", true, "operator+", 3},
      {"plain", false, "plain", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char text[64];
    snprintf(text, sizeof text, "%s", c.text);
    int32_t offset = 0;
    EXPECT_EQ(StackCrawl::SplitSymbolText(text, &offset), c.split);
    EXPECT_STREQ(text, c.name);
    EXPECT_EQ(offset, c.offset);
  }
}

TEST(StackCrawlTest, FormatsFrameLines) {
  Frame frame;
  frame.pc = 0x1234;
  SymbolResult none;
  char line[kSymbolLineSize];
  FormatSymbolLine(frame, none, line, sizeof line);
  EXPECT_STREQ(line, "0x1234 ");

  SymbolResult named;
  snprintf(named.symbol, sizeof named.symbol, "%s", "main");
  named.offset = 7;
  FormatSymbolLine(frame, named, line, sizeof line);
  EXPECT_EQ(std::string(line), "0x1234" + std::string(26, ' ') + " main+7");
}

// ---- Module list ----

Platform::LoadedImage Image(const char* path, uint64_t load, uint64_t text, bool id) {
  Platform::LoadedImage image;
  snprintf(image.path, sizeof image.path, "%s", path);
  image.loadAddress = load;
  image.segmentCount = 2;
  image.segments[0] = {load, 0x800, 0, false};
  image.segments[1] = {load + 0x1000, text, 0x1000, true};
  image.hasIdentifier = id;
  for (int i = 0; i < 16; ++i) image.identifier[i] = static_cast<uint8_t>(0x11 * i);
  return image;
}

TEST(ModuleListTest, WritesSelectedImagesByLoadAddress) {
  Platform::FakeLoadedImages images({
      Image("/Apps/Sorvendale/Vedev.app/Contents/MacOS/Vedev", 0x5000, 0x2000, false),
      Image("/usr/lib/libc.so.6", 0x3000, 0x100, true),
      Image("/opt/SORVENDALE/x.so", 0x1000, 0x1a000, true),
      Image("/usr/lib/dri/opengl-driver.so", 0, 0, false),
  });
  Platform::ScopedLoadedImagesForTesting scoped(&images);
  LineWriter writer;
  CollectModules(&writer);
  ASSERT_EQ(writer.lines.size(), 3u);
  EXPECT_EQ(writer.lines[0],
            "DBG-MODULE<0x0 00000000 \"/usr/lib/dri/opengl-driver.so\" \"\" 0 "
            "{00000000-0000-0000-0000000000000000} 0 0>");
  EXPECT_EQ(writer.lines[1],
            "DBG-MODULE<0x1000 0001a000 \"/opt/SORVENDALE/x.so\" \"\" 0 "
            "{00112233-4455-6677-8899aabbccddeeff} 0 0>");
  EXPECT_EQ(writer.lines[2].rfind("DBG-MODULE<0x5000 00002000 \"/Apps/Sorvendale/", 0), 0u);
}

// ---- Other threads ----

// A plain volatile flag: the parked loop must make no calls, so that a thread stopped anywhere
// in it has its frame set up.
volatile bool g_release = false;
std::atomic<int> g_parked{0};

__attribute__((noinline)) void ParkedThreadForTest() {
  g_parked.fetch_add(1);
  while (!g_release) {
    asm volatile("" ::: "memory");
  }
}

TEST(StackCrawlTest, CapturesOtherThreadsAndLetsThemGo) {
  g_release = false;
  g_parked = 0;
  std::thread a(&ParkedThreadForTest);
  std::thread b(&ParkedThreadForTest);
  while (g_parked.load() < 2) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));  // out of the counter's call

  static ThreadFrames entries[kMaxReportThreads];
  const int32_t self = Platform::GetFaultSignals().CurrentThread();
  const uint32_t count = SuspendAndCaptureThreads(entries, self);
  ASSERT_GE(count, 2u);
  int named = 0;
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_NE(entries[i].threadPort, static_cast<uint32_t>(self));
    if (FramesText(entries[i]).find("ParkedThreadForTest") != std::string::npos) ++named;
  }
  EXPECT_EQ(named, 2);
  g_release = true;  // the threads run again: they see the flag and end
  a.join();
  b.join();
}

}  // namespace
}  // namespace Quillmar::Debug
