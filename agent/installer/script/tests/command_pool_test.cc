// The command pool: blocks by size class, reused in the order freed, never overlapping, across
// slabs and threads; the commands' own operator new and delete with the dynamic type's size.
#include "agent/installer/script/CommandPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "agent/installer/script/FileOperation.h"

namespace Installer {
namespace {

bool Aligned(const void* block) {
  return reinterpret_cast<uintptr_t>(block) % CommandPool::kGranule == 0;
}

TEST(CommandPoolTest, AFreedBlockServesTheNextRequestOfItsClassOnly) {
  CommandPool pool;
  void* const inUse = pool.Allocate(16);  // so that the pool never runs empty here
  void* block = pool.Allocate(100);
  pool.Free(block, 100);
  // 97 to 112 bytes share a class; 113 does not.
  void* other = pool.Allocate(113);
  EXPECT_NE(other, block);
  EXPECT_EQ(pool.Allocate(97), block);
  pool.Free(other, 113);
  pool.Free(block, 97);
  // Above the largest class the general heap serves; zero bytes still get a block of their own.
  void* large = pool.Allocate(CommandPool::kMaxPooledSize + 1);
  std::memset(large, 1, CommandPool::kMaxPooledSize + 1);
  pool.Free(large, CommandPool::kMaxPooledSize + 1);
  void* none = pool.Allocate(0);
  EXPECT_NE(none, nullptr);
  EXPECT_NE(none, pool.Allocate(0));
  EXPECT_NE(inUse, nullptr);
}

// When the last block in use comes back, the pool keeps the slabs that use carved (between the
// least and the most it keeps), gives the rest back to the heap, and serves the next script's
// commands afresh from the kept ones.
TEST(CommandPoolTest, AnEmptyPoolKeepsWhatItsLastUseNeeded) {
  CommandPool pool;
  constexpr size_t kSize = 1000;
  const size_t perSlab = CommandPool::kSlabSize / 1008;
  struct Use {
    size_t slabs;  // carved by the use
    size_t kept;   // after it
  } const uses[] = {
      {CommandPool::kKeptSlabs + 3, CommandPool::kKeptSlabs + 3},
      {CommandPool::kKeptSlabs + 3, CommandPool::kKeptSlabs + 3},
      {CommandPool::kMaxKeptSlabs + 2, CommandPool::kMaxKeptSlabs},
      {2, CommandPool::kKeptSlabs},
      {1, CommandPool::kKeptSlabs},
  };
  size_t held = 0;
  for (const Use& use : uses) {
    SCOPED_TRACE(use.slabs);
    std::vector<unsigned char*> made;
    for (size_t i = 0; i < use.slabs * perSlab; ++i) {
      made.push_back(static_cast<unsigned char*>(pool.Allocate(kSize)));
      std::memset(made.back(), static_cast<int>(i % 251), kSize);
    }
    EXPECT_EQ(pool.SlabCountForTesting(), std::max(held, use.slabs));
    for (size_t i = 0; i < made.size(); ++i) {
      ASSERT_EQ(made[i][0], i % 251) << i;
      ASSERT_EQ(made[i][kSize - 1], i % 251) << i;
    }
    for (unsigned char* block : made) pool.Free(block, kSize);
    EXPECT_EQ(pool.SlabCountForTesting(), use.kept);
    held = use.kept;
  }
}

// Blocks of every size over several slabs (the tail of a slab too short for a request goes to
// a smaller class): each is aligned and holds its whole size without touching another.
TEST(CommandPoolTest, BlocksOfEverySizeNeverOverlap) {
  CommandPool pool;
  struct Made {
    unsigned char* bytes;
    size_t size;
  };
  std::vector<Made> made;
  for (int round = 0; round < 3; ++round) {
    for (size_t size = 1; size <= CommandPool::kMaxPooledSize; size += 7 + round) {
      auto* bytes = static_cast<unsigned char*>(pool.Allocate(size));
      ASSERT_TRUE(Aligned(bytes)) << size;
      std::memset(bytes, static_cast<int>(made.size() % 251), size);
      made.push_back({bytes, size});
    }
  }
  ASSERT_GT(made.size() * CommandPool::kMaxPooledSize / 2, 2 * CommandPool::kSlabSize);
  for (size_t i = 0; i < made.size(); ++i) {
    for (size_t at = 0; at < made[i].size; ++at) {
      ASSERT_EQ(made[i].bytes[at], i % 251) << "block " << i << " of " << made[i].size << " bytes";
    }
  }
  for (const Made& block : made) pool.Free(block.bytes, block.size);
}

// Commands are made on one thread and freed on another while both keep going: no block is handed
// out twice, so what each side wrote stays until it frees it.
TEST(CommandPoolTest, ThreadsMakingAndFreeingAtOnceNeverShareABlock) {
  CommandPool pool;
  constexpr int kRounds = 20000;
  constexpr size_t kSize = 48;
  std::atomic<bool> broken{false};
  const auto work = [&](unsigned char mark) {
    std::vector<unsigned char*> held;
    for (int round = 0; round < kRounds; ++round) {
      auto* bytes = static_cast<unsigned char*>(pool.Allocate(kSize));
      std::memset(bytes, mark, kSize);
      held.push_back(bytes);
      if (held.size() == 16) {
        for (unsigned char* block : held) {
          for (size_t at = 0; at < kSize; ++at) {
            if (block[at] != mark) broken = true;
          }
          pool.Free(block, kSize);
        }
        held.clear();
      }
    }
    for (unsigned char* block : held) pool.Free(block, kSize);
  };
  std::thread first(work, 0x11);
  std::thread second(work, 0x22);
  first.join();
  second.join();
  EXPECT_FALSE(broken);
}

class WideCommand final : public FileOperation {
 public:
  WideCommand() : FileOperation("Wide") {}
  char payload[200] = {};
};

// A command deleted through its base gives its block back under its own size: the next command of
// its type gets the same block, a command of the base's size another one.
TEST(CommandPoolTest, CommandsGoBackUnderTheirDynamicSize) {
  const auto inUse = std::make_unique<FileOperation>("Held");  // the pool never runs empty here
  std::unique_ptr<FileOperation> wide = std::make_unique<WideCommand>();
  const void* block = wide.get();
  EXPECT_TRUE(Aligned(block));
  wide.reset();
  auto plain = std::make_unique<FileOperation>("Plain");
  EXPECT_NE(static_cast<const void*>(plain.get()), block);
  auto again = std::make_unique<WideCommand>();
  EXPECT_EQ(static_cast<const void*>(again.get()), block);
  EXPECT_EQ(again->ClassName(), "Wide");
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build poisons free blocks: a use after free is caught as with the general heap.
TEST(CommandPoolDeathTest, AUseAfterFreeIsCaught) {
  CommandPool pool;
  auto* bytes = static_cast<volatile unsigned char*>(pool.Allocate(64));
  pool.Free(const_cast<unsigned char*>(bytes), 64);
  EXPECT_DEATH(bytes[8] = 1, "use-after-poison");
}
#endif

}  // namespace
}  // namespace Installer
