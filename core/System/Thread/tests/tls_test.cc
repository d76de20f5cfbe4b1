#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/System/Thread/Thread.h"
#include "core/System/Thread/ThreadLocalStorage.h"

namespace Quillmar::ThreadLocalStorage {
namespace {

std::atomic<int> g_made{0};
std::atomic<int> g_destroyed{0};

void* MakeInt(void*) {
  g_made.fetch_add(1);
  return new int(7);
}
void DestroyInt(void* value) {
  g_destroyed.fetch_add(1);
  delete static_cast<int*>(value);
}

// Runs `body` on a thread of the layer and waits for it.
template <class Body>
void OnLayerThread(Body body) {
  Thread::Record* record = nullptr;
  ASSERT_EQ(Thread::Create(
                [](void* argument) -> uint32_t {
                  (*static_cast<Body*>(argument))();
                  return 0;
                },
                &body, &record, "TLS test", false, 0),
            1);
  Thread::Join(record);
  Thread::Release(record);
}

TEST(ThreadLocalStorageTest, FactoryRunsOncePerThreadAndValuesDieWithTheirThread) {
  static constinit Key key;
  g_made = 0;
  g_destroyed = 0;
  void* mine = GetOrCreate(&key, &MakeInt, nullptr, &DestroyInt);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(GetOrCreate(&key, &MakeInt, nullptr, &DestroyInt), mine);
  EXPECT_EQ(g_made.load(), 1);

  void* theirs = nullptr;
  OnLayerThread([&] {
    theirs = GetOrCreate(&key, &MakeInt, nullptr, &DestroyInt);
    EXPECT_EQ(GetOrCreate(&key, &MakeInt, nullptr, &DestroyInt), theirs);
  });
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(g_made.load(), 2);
  EXPECT_EQ(g_destroyed.load(), 1) << "the ended thread's value was destroyed";
  EXPECT_EQ(Get(&key), mine);

  EXPECT_EQ(ClearCurrent(&key), 1);
  EXPECT_EQ(Get(&key), nullptr);
  EXPECT_EQ(g_destroyed.load(), 2);
  DestroyKey(&key);
}

TEST(ThreadLocalStorageTest, RunThreadExitDestroysOnlyTheCallingThreadsValues) {
  static constinit Key key;
  ASSERT_EQ(CreateKey(&key, &DestroyInt), 1);
  g_destroyed = 0;
  Set(&key, new int(1));
  OnLayerThread([] {
    Set(&key, new int(2));
    RunThreadExit();
    EXPECT_EQ(Get(&key), nullptr);
    EXPECT_EQ(g_destroyed.load(), 1);
  });
  EXPECT_EQ(g_destroyed.load(), 1);
  ASSERT_NE(Get(&key), nullptr);
  EXPECT_EQ(*static_cast<int*>(Get(&key)), 1);
  ClearCurrent(&key);
  DestroyKey(&key);
}

TEST(ThreadLocalStorageTest, DestroyKeyMovesTheLastRegisteredKeyIntoItsPlace) {
  static constinit Key first, second, third;
  ASSERT_EQ(CreateKey(&first, nullptr), 1);
  ASSERT_EQ(CreateKey(&second, nullptr), 1);
  ASSERT_EQ(CreateKey(&third, nullptr), 1);
  Key* keys[kMaxRegisteredKeys];
  const size_t count = RegisteredKeysForTesting(keys, kMaxRegisteredKeys);
  ASSERT_GE(count, 3u);
  ASSERT_EQ(keys[count - 3], &first);

  DestroyKey(&first);
  EXPECT_EQ(first.created.load(), 0);
  EXPECT_EQ(RegisteredKeysForTesting(keys, kMaxRegisteredKeys), count - 1);
  EXPECT_EQ(keys[count - 3], &third);
  EXPECT_EQ(keys[count - 2], &second);
  EXPECT_EQ(Get(&first), nullptr) << "a destroyed key has no values";
  DestroyKey(&second);
  DestroyKey(&third);
}

TEST(ThreadLocalStorageTest, CurrentObjectSlotHoldsOneReference) {
  struct Counted : Lock::RefCounted {};
  auto* object = new Counted;
  object->AddRef();  // the test's own reference
  SetCurrentRef(object);
  EXPECT_EQ(object->RefCount(), 2);
  SetCurrentRef(object);
  EXPECT_EQ(object->RefCount(), 2) << "assigning the held object again changes nothing";
  EXPECT_EQ(GetCurrentRef(), object);
  SetCurrentRef(nullptr);
  EXPECT_EQ(object->RefCount(), 1);
  object->Release();
}

TEST(ThreadLocalStorageTest, FlagAndScratchAreKeptPerThread) {
  uint8_t* flag = SetFlag(3);
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(GetFlag(), flag);
  EXPECT_EQ(*flag, 3);
  void* scratch = GetCompressionScratch();
  ASSERT_NE(scratch, nullptr);
  EXPECT_EQ(GetCompressionScratch(), scratch);
  OnLayerThread([&] {
    EXPECT_EQ(*GetFlag(), 0);
    EXPECT_NE(GetCompressionScratch(), scratch);
  });
  SetFlag(0);
}

}  // namespace
}  // namespace Quillmar::ThreadLocalStorage
