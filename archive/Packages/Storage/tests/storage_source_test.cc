// The storage sources of a streamed file.
#include <cstring>

#include "archive/Packages/Storage/StorageSource.h"
#include "archive/Packages/Storage/testing/StorageTestSupport.h"

namespace Quillmar::Storage::Testing {
namespace {

// Every query answers false, and AlignRequest must leave offset 3 and length 5 as they were
// instead of widening them to a block.
TEST(StorageSourceTest, CacheSourceSuppliesAndFindsNothing) {
  CacheSource cache;
  EXPECT_EQ(cache.GetKind(), StorageSource::kKindCache);
  char buffer[4];
  EXPECT_FALSE(cache.ReadAt(buffer, 0, 4));
  ByteRange range{0, 100};
  EXPECT_FALSE(cache.FindFirstMissing(&range));
  EXPECT_FALSE(cache.MeasureMissingRun(&range));
  BlockRequest request{3, 5, 0};
  cache.AlignRequest(&request);
  EXPECT_EQ(request.offset, 3);
  EXPECT_EQ(request.length, 5);
}

// Fills with file id plus offset, so one byte shows that both reached the fetch: id 7 at offset 1
// gives 8.
bool FillWithId(const HttpSource& source, void* buffer, int64_t offset, uint32_t count) {
  std::memset(buffer, source.FileId() + static_cast<int>(offset), count);
  return true;
}

TEST(StorageSourceTest, HttpSourceReadsThroughTheInstalledFetch) {
  HttpSource source(7, 100);
  EXPECT_EQ(source.GetKind(), StorageSource::kKindHttp);
  char buffer[4] = {};
  SetHttpRangeFetch(nullptr);
  EXPECT_FALSE(source.ReadAt(buffer, 0, 4));
  SetHttpRangeFetch(&FillWithId);
  EXPECT_TRUE(source.ReadAt(buffer, 1, 4));
  EXPECT_EQ(buffer[0], 8);
  // 98 + 4 is 102, beyond 100. FillWithId never fails, so the refusal has to come from the source.
  EXPECT_FALSE(source.ReadAt(buffer, 98, 4));  // past the file's size
  // The fetch is shared by all sources, so it is removed before another test runs.
  SetHttpRangeFetch(nullptr);
}

}  // namespace
}  // namespace Quillmar::Storage::Testing
