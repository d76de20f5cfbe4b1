// Bytes in memory read through stdio-style callbacks, as a C library's reader reads them.
#include "core/System/Memory/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace Quillmar::Memory {
namespace {

// Seven bytes, an odd number, so that reading in items of two leaves a remainder.
const uint8_t kBytes[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g'};

TEST(MemoryStream, ReadsWholeItemsUpToTheEndAndAnswersTheBytes) {
  MemoryStream stream{kBytes, sizeof kBytes};
  char out[8] = {};
  // Three whole items are available (7 / 2), so the count of 2 is the limit and 2 * 2 = 4 bytes
  // come back.
  EXPECT_EQ(MemoryStream::Read(out, 2, 2, &stream), 4u);
  EXPECT_EQ(std::string(out, 4), "abcd");
  EXPECT_EQ(MemoryStream::Tell(&stream), 4);
  // Three bytes are left: one whole item of two, and the odd byte stays unread.
  EXPECT_EQ(MemoryStream::Read(out, 2, 5, &stream), 2u);
  EXPECT_EQ(std::string(out, 2), "ef");
  EXPECT_EQ(MemoryStream::Tell(&stream), 6);
  EXPECT_EQ(MemoryStream::Read(out, 1, 5, &stream), 1u);
  EXPECT_EQ(out[0], 'g');
  EXPECT_EQ(MemoryStream::Read(out, 1, 5, &stream), 0u) << "at the end";
  EXPECT_EQ(MemoryStream::Read(out, 0, 5, &stream), 0u) << "an item size of 0";
  EXPECT_EQ(MemoryStream::Close(&stream), 0);
}

TEST(MemoryStream, SeeksInsideTheBytesAndRefusesEverythingElse) {
  const struct {
    const char* name;
    size_t from;
    int64_t offset;
    int origin;
    int answer;
    // For a refused seek this equals `from`, which shows that the failure moved nothing.
    long position;  // after the seek
  } cases[] = {
      {"from the start", 5, 2, SEEK_SET, 0, 2},
      {"onto the end", 0, 7, SEEK_SET, 0, 7},
      {"back from here", 5, -3, SEEK_CUR, 0, 2},
      {"from the end", 1, -2, SEEK_END, 0, 5},
      {"before the start", 5, -1, SEEK_SET, -1, 5},
      {"past the end", 5, 3, SEEK_CUR, -1, 5},
      {"past the end from the end", 5, 1, SEEK_END, -1, 5},
      {"an offset that would overflow", 5, INT64_MAX, SEEK_CUR, -1, 5},
      {"the most negative offset", 5, INT64_MIN, SEEK_END, -1, 5},
      {"another origin keeps the position", 5, 3, 9, 0, 5},
  };
  // With seven bytes, a seek from position 5 may go at most 2 forward, so 3 is refused. INT64_MAX
  // is compared with that same 2 and INT64_MIN with -7, before either is added to the base.
  for (const auto& c : cases) {
    // A new stream per case starts at `from` directly, so no case depends on an earlier seek.
    MemoryStream stream{kBytes, sizeof kBytes, c.from};
    EXPECT_EQ(MemoryStream::Seek(&stream, c.offset, c.origin), c.answer) << c.name;
    EXPECT_EQ(MemoryStream::Tell(&stream), c.position) << c.name;
  }
}

}  // namespace
}  // namespace Quillmar::Memory
