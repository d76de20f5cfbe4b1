/*
 * Exercises the lock library's atomics, recursive mutexes, run-once guard and intrusive reference
 * counts, first with traced single-thread values and then, where it matters, under contention.
 * RunThreads supplies the contention: it joins its threads before returning, so a test can share
 * its locals by reference and check exact totals afterwards. A lost update, a second run or a
 * double release then shows as a wrong number. The ownership tests count destructor calls through
 * an atomic that outlives the tracked objects, which lets them be checked after the objects are
 * gone.
 */
#include "core/System/Lock/Lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Quillmar::Lock {
namespace {

constexpr int kThreads = 8;

// Starts `count` threads on body(index) and joins them all.
template <class Body>
void RunThreads(int count, Body body) {
  // Each thread gets its own copy of body, but what body captured by reference is shared between
  // them.
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back(body, i);
  }
  // Joining here keeps the callers' captured locals alive for as long as a thread can touch them,
  // and makes plain variables readable after the call.
  for (auto& thread : threads) {
    thread.join();
  }
}

// --- Atomics ---

TEST(AtomicTest, WrappersAnswerTheValueAfterTheChangeAndThePrimitiveTheValueBefore) {
  // AddAtomic answers the old value (5, leaving 8), while AtomicIncrement and AtomicDecrement
  // answer the new one (9, then 8). The raw pointer forms follow the same split: -1 becomes -2 and
  // answers -1, then the increment answers -1 and the decrement -2.
  AtomicWord word{5};
  EXPECT_EQ(AddAtomic(3, word), 5);
  EXPECT_EQ(word.load(), 8);
  EXPECT_EQ(AtomicIncrement(word), 9);
  EXPECT_EQ(AtomicDecrement(word), 8);

  int32_t raw = -1;
  EXPECT_EQ(AddAtomic(-1, &raw), -1);
  EXPECT_EQ(AtomicIncrement(&raw), -1);
  EXPECT_EQ(AtomicDecrement(&raw), -2);
  EXPECT_EQ(raw, -2);
}

TEST(AtomicTest, CompareAndSwapStoresOnlyOverTheExpectedValue) {
  struct Case {
    int32_t held, expected, desired;
    bool swaps;
    int32_t after;
  };
  // The second and fourth rows expect a value that is not held, so the word must stay as it was;
  // the fourth differs in sign alone. The third crosses the whole int32_t range in one swap.
  const Case cases[] = {
      {0, 0, 7, true, 7},
      {3, 0, 7, false, 3},
      {INT32_MIN, INT32_MIN, INT32_MAX, true, INT32_MAX},
      {-1, 1, 0, false, -1},
  };
  for (const Case& c : cases) {
    AtomicWord word{c.held};
    EXPECT_EQ(CompareAndSwap(c.expected, c.desired, &word), c.swaps) << c.held;
    EXPECT_EQ(word.load(), c.after);
    int32_t raw = c.held;
    EXPECT_EQ(CompareAndSwap(c.expected, c.desired, &raw), c.swaps) << c.held;
    EXPECT_EQ(raw, c.after);
  }
}

TEST(AtomicTest, ConcurrentChangesLoseNothing) {
  constexpr int kRounds = 20000;
  AtomicWord counter{0};
  int32_t raw = 0;
  AtomicWord casTotal{0};
  RunThreads(kThreads, [&](int) {
    for (int i = 0; i < kRounds; ++i) {
      AtomicIncrement(counter);
      AtomicIncrement(&raw);
      // Up, down and up again nets one per round, so the total is 8 * 20000 = 160000 only if no
      // change in either direction is lost.
      AtomicDecrement(counter);
      AtomicIncrement(counter);
      // An increment made of a CAS loop, as callers build them.
      int32_t seen;
      do {
        // The load is repeated on each retry: when another thread moved casTotal after the load,
        // the swap refuses, and seen must be refreshed before seen + 1 means anything.
        seen = casTotal.load();
      } while (!CompareAndSwap(seen, seen + 1, &casTotal));
    }
  });
  EXPECT_EQ(counter.load(), kThreads * kRounds);
  EXPECT_EQ(std::atomic_ref<int32_t>(raw).load(), kThreads * kRounds);
  EXPECT_EQ(casTotal.load(), kThreads * kRounds);
}

TEST(AtomicTest, CountersIncrementRaisesBothAndAnswersTheReferenceCount) {
  Quillmar::Util::Counters record;
  record.uses = 4;
  record.references = 1;
  // Both fields rise by one, uses from 4 to 5 and references from 1 to 2, and the answer is the 2.
  EXPECT_EQ(Quillmar::Util::CountersIncrement(&record), 2);
  EXPECT_EQ(record.uses.load(), 5);
}

// --- Mutexes ---

class MutexTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes the test framework skip the test body, so no test runs on a
  // mutex that was not created. TearDown destroys it, so a test has to give back each lock it
  // took.
  void SetUp() override { ASSERT_EQ(MutexCreate(&m_mutex), 0); }
  void TearDown() override { EXPECT_EQ(MutexDestroy(&m_mutex), 0); }

  // Whether another thread can take the mutex now (it gives it back at once).
  bool FreeForOtherThreads() {
    // The probe needs a thread of its own because the mutex is recursive: a try from the holder
    // would succeed and prove nothing. The join comes before taken is read, so a plain bool is
    // enough.
    bool taken = false;
    std::thread([&] {
      if (Mutex* held = MutexTryLock(&m_mutex)) {
        taken = true;
        MutexUnlock(held);
      }
    }).join();
    return taken;
  }

  Mutex m_mutex;
};

TEST_F(MutexTest, IsRecursiveAndFreeAfterAsManyUnlocksAsLocks) {
  ASSERT_EQ(MutexLock(&m_mutex), 0);
  ASSERT_EQ(MutexLock(&m_mutex), 0);
  // The successful try counts as a third lock, which is why three unlocks follow. After two of
  // them one level is left and other threads are still shut out.
  EXPECT_EQ(MutexTryLock(&m_mutex), &m_mutex) << "the holder takes it again";
  EXPECT_FALSE(FreeForOtherThreads());
  MutexUnlock(&m_mutex);
  MutexUnlock(&m_mutex);
  EXPECT_FALSE(FreeForOtherThreads()) << "one lock is still held";
  MutexUnlock(&m_mutex);
  EXPECT_TRUE(FreeForOtherThreads());
}

TEST_F(MutexTest, TryLockAnswersNullWhileAnotherThreadHoldsIt) {
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    ScopedLock lock(&m_mutex);
    // Set after the lock is taken, so once the main thread sees it, its try is certain to meet a
    // held mutex.
    held = true;
    while (!release) {
      std::this_thread::yield();
    }
  });
  while (!held) {
    std::this_thread::yield();
  }
  EXPECT_EQ(MutexTryLock(&m_mutex), nullptr);
  release = true;
  // The ScopedLock gives the mutex back when the lambda ends, so only after the join is the next
  // try sure to succeed.
  holder.join();
  EXPECT_EQ(MutexTryLock(&m_mutex), &m_mutex);
  MutexUnlock(&m_mutex);
}

TEST_F(MutexTest, ExcludesOtherThreads) {
  constexpr int kRounds = 5000;
  // The totals are plain integers on purpose of the check: an unguarded read and write back could
  // drop an increment, and the sums would fall short of 8 * 5000 = 40000.
  int64_t total = 0;  // guarded by m_mutex
  RecursiveMutex object;
  int64_t objectTotal = 0;  // guarded by object
  int64_t scopedTotal = 0;  // guarded by object
  RunThreads(kThreads, [&](int) {
    for (int i = 0; i < kRounds; ++i) {
      {
        ScopedLock lock(&m_mutex);
        // A second scope on a mutex this thread already holds; both must unlock, or the other
        // threads would wait forever.
        ScopedLock again(&m_mutex);
        total = total + 1;
      }
      {
        std::lock_guard<RecursiveMutex> guard(object);
        objectTotal = objectTotal + 1;
      }
      // Lives until the end of the loop body and so covers the line below. The guard above has
      // already released object when its block closed.
      ScopedRecursiveLock lock(object);
      scopedTotal = scopedTotal + 1;
    }
  });
  EXPECT_EQ(total, kThreads * kRounds);
  EXPECT_EQ(objectTotal, kThreads * kRounds);
  EXPECT_EQ(scopedTotal, kThreads * kRounds);
}

// --- Run once ---

TEST(CallOnceTest, RacingThreadsRunTheFunctionOnceAndAllReturnAfterItFinished) {
  // Static storage lets the function passed below use these without capturing them.
  static constinit OnceFlag flag;
  static std::atomic<int> runs{0};
  static std::atomic<bool> finished{false};
  std::atomic<int> returnedEarly{0};
  RunThreads(kThreads, [&](int) {
    CallOnce(
        flag,
        [](void*) {
          ++runs;
          // Hold the others inside CallOnce until every thread has entered it.
          while (flag.entries.load() < kThreads) {
            std::this_thread::yield();
          }
          finished = true;
        },
        nullptr);
    // finished is the last thing the function stores, so a thread that sees false here came back
    // before the run was over.
    if (!finished) {
      ++returnedEarly;
    }
  });
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(returnedEarly.load(), 0);
  // A call after completion must skip its function as well, leaving runs at 1.
  CallOnce(
      flag, [](void*) { ++runs; }, nullptr);
  EXPECT_EQ(runs.load(), 1);
}

TEST(CallOnceTest, PassesTheArgumentAndAcceptsCallables) {
  OnceFlag flag;
  int value = 0;
  // The pointer arrives as the function's argument. The second call on the same flag is skipped,
  // so value ends at 5 and not 10.
  CallOnce(
      flag, [](void* argument) { *static_cast<int*>(argument) += 5; }, &value);
  CallOnce(
      flag, [](void* argument) { *static_cast<int*>(argument) += 5; }, &value);
  EXPECT_EQ(value, 5);

  OnceFlag other;
  int calls = 0;
  auto count = [&] { ++calls; };
  CallOnce(other, count);
  CallOnce(other, count);
  EXPECT_EQ(calls, 1);
}

TEST(CallOnceTest, AThrowingFunctionLeavesTheGuardOpenForTheNextCaller) {
  OnceFlag flag;
  int calls = 0;
  auto failing = [&] {
    ++calls;
    throw std::runtime_error("not now");
  };
  // Each throw passes through CallOnce to its caller and leaves the flag unfinished. Calls 1 and 2
  // throw and call 3 succeeds; the last call is skipped, so failing neither throws nor counts and
  // calls stays 3.
  EXPECT_THROW(CallOnce(flag, failing), std::runtime_error);
  EXPECT_THROW(CallOnce(flag, failing), std::runtime_error);
  CallOnce(flag, [&] { ++calls; });
  CallOnce(flag, failing);
  EXPECT_EQ(calls, 3);
}

TEST(CallOnceTest, AWaitingThreadTakesOverWhenTheRunnerThrows) {
  OnceFlag flag;
  std::atomic<int> attempts{0};
  std::atomic<bool> succeeded{false};
  auto function = [&] {
    if (++attempts == 1) {
      while (flag.entries.load() < 2) {  // wait until the other thread waits on the guard
        std::this_thread::yield();
      }
      throw std::runtime_error("first attempt fails");
    }
    succeeded = true;
  };
  std::thread runner([&] { EXPECT_THROW(CallOnce(flag, function), std::runtime_error); });
  // Waiting for the first attempt to begin makes the other thread the runner that throws. This
  // thread then enters as the second caller, which releases the loop above, and makes attempt 2.
  while (attempts.load() == 0) {
    std::this_thread::yield();
  }
  CallOnce(flag, function);
  runner.join();
  EXPECT_TRUE(succeeded);
  EXPECT_EQ(attempts.load(), 2);
}

// --- Reference counting ---

// Counts its destructions and remembers the thread that ran the last one.
class Tracked : public RefCounted {
 public:
  explicit Tracked(std::atomic<int>* destroyed, std::vector<int>* order = nullptr, int id = 0)
      : m_destroyed(destroyed), m_order(order), m_id(id) {}
  ~Tracked() override {
    ++*m_destroyed;
    // A plain static without a lock: the test that reads it does so after joining the thread that
    // released the object.
    lastThread = std::this_thread::get_id();
    if (m_order != nullptr) {
      m_order->push_back(m_id);
    }
  }
  static inline std::thread::id lastThread;

 private:
  std::atomic<int>* m_destroyed;
  std::vector<int>* m_order;
  int m_id;
};

TEST(RefCountedTest, StartsAtZeroAndTheLastReleaseDestroys) {
  std::atomic<int> destroyed{0};
  // A new object has no owner yet. The counts go 0, 1, 2, 1, 0, and the Release that answers 0
  // destroys the object, so the pointer must not be used after it.
  auto* object = new Tracked(&destroyed);
  EXPECT_EQ(object->RefCount(), 0);
  EXPECT_EQ(object->AddRef(), 1);
  EXPECT_EQ(object->AddRef(), 2);
  EXPECT_EQ(object->Release(), 1);
  EXPECT_EQ(destroyed.load(), 0);
  EXPECT_EQ(object->Release(), 0);
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(RefCountedTest, ManyThreadsTakingAndDroppingReferencesDestroyItExactlyOnce) {
  constexpr int kObjects = 200;
  std::atomic<int> destroyed{0};
  for (int round = 0; round < kObjects; ++round) {
    Jobs::RefPtr<Tracked> shared(new Tracked(&destroyed));
    // Holds the threads back until they have all been started, so that their drops overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // Each thread starts with its own reference and drops it last.
      threads.emplace_back([&go, mine = shared]() mutable {
        while (!go) {
          std::this_thread::yield();
        }
        for (int i = 0; i < 50; ++i) {
          // The copy and the explicit AddRef raise the count by two, and the Release and the
          // copy's destructor lower it again. The count never reaches zero here because mine still
          // holds a reference.
          Jobs::RefPtr<Tracked> copy = mine;
          copy->AddRef();
          copy->Release();
        }
        mine.Reset();
      });
    }
    shared.Reset();  // the threads now hold the only references
    go = true;
    for (auto& thread : threads) {
      thread.join();
    }
    // One object per round: a missed destruction leaves the count behind round + 1, a double one
    // takes it past.
    ASSERT_EQ(destroyed.load(), round + 1);
  }
}

TEST(RefCountedTest, TheThreadDroppingTheLastReferenceRunsTheDestructor) {
  std::atomic<int> destroyed{0};
  Jobs::RefPtr<Tracked> holder(new Tracked(&destroyed));
  std::thread::id releaser;
  // Moving the holder into the thread leaves this thread without a reference, so the Reset inside
  // drops the last one.
  std::thread([&, moved = std::move(holder)]() mutable {
    releaser = std::this_thread::get_id();
    moved.Reset();
  }).join();
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_EQ(Tracked::lastThread, releaser);
}

// Second shape: a class keeping its count in a field of its own.
class OwnCount {
 public:
  explicit OwnCount(std::atomic<int>* destroyed) : m_destroyed(destroyed) {}
  virtual ~OwnCount() { ++*m_destroyed; }
  std::atomic<int32_t>& RefCountWord() { return m_count; }

 private:
  // Starts at 2, as if two owners existed, so the first ReleaseCopy answers 1 and the second
  // answers 0 and destroys the object. RefCountWord is the public way to this count.
  std::atomic<int32_t> m_count{2};
  std::atomic<int>* m_destroyed;
};

TEST(RefCountedTest, ReleaseCopyFollowsTheSameRuleOnTheClassesOwnCount) {
  std::atomic<int> destroyed{0};
  auto* object = new OwnCount(&destroyed);
  EXPECT_EQ(RefCounted::ReleaseCopy(object), 1);
  EXPECT_EQ(destroyed.load(), 0);
  EXPECT_EQ(RefCounted::ReleaseCopy(object), 0);
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(RefPtrTest, AssigningTheHeldObjectWithCountOneKeepsItAlive) {
  std::atomic<int> destroyed{0};
  auto* object = new Tracked(&destroyed);
  Jobs::RefPtr<Tracked> holder(object);
  ASSERT_EQ(object->RefCount(), 1);
  // The holder has the sole reference, so releasing before adding would destroy the object in the
  // middle of the assignment.
  holder.Assign(object);
  EXPECT_EQ(destroyed.load(), 0);
  EXPECT_EQ(object->RefCount(), 1);
  holder.Assign2(object);
  EXPECT_EQ(object->RefCount(), 1);
  holder.Assign2(nullptr);
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_EQ(holder.Get(), nullptr);
}

TEST(RefPtrTest, Assign2AddsNoReferenceForTheHeldObject) {
  std::atomic<int> destroyed{0};
  auto* object = new Tracked(&destroyed);
  object->AddRef();  // a second owner, so that Assign's add-then-release shows in the count
  Jobs::RefPtr<Tracked> holder(object);
  holder.Assign2(object);
  EXPECT_EQ(object->RefCount(), 2);
  // Gives back the extra reference taken above, so the holder's destructor drops the last one.
  object->Release();
}

TEST(RefPtrTest, CopiesMovesAndAdoptionKeepTheCountRight) {
  std::atomic<int> destroyed{0};
  auto* first = new Tracked(&destroyed);
  auto* second = new Tracked(&destroyed);
  {
    Jobs::RefPtr<Tracked> a(first);
    Jobs::RefPtr<Tracked> b = a;
    EXPECT_EQ(first->RefCount(), 2);
    Jobs::RefPtr<Tracked> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(first->RefCount(), 2);
    // Adopt takes over a reference without adding one, so the count has to be raised by hand
    // first.
    second->AddRef();
    c = Jobs::RefPtr<Tracked>::Adopt(second);  // drops one of first's
    EXPECT_EQ(first->RefCount(), 1);
    EXPECT_EQ(second->RefCount(), 1);
    Jobs::RefPtr<RefCounted> base = c;  // converting copy
    EXPECT_EQ(second->RefCount(), 2);
    Jobs::RefPtr<Tracked>& alias = a;
    a = alias;  // assigning the holder to itself
    EXPECT_EQ(first->RefCount(), 1);
    // Detach hands over a's reference without releasing it, so the explicit Release drops first's
    // last one. At the end of the block base and c give up second, which makes two destructions.
    Tracked* detached = a.Detach();
    EXPECT_EQ(detached->Release(), 0);
    EXPECT_EQ(destroyed.load(), 1);
  }
  EXPECT_EQ(destroyed.load(), 2);
}

TEST(RefPtrVectorTest, DestroyingReleasesTheNonNullElementsInOrder) {
  std::atomic<int> destroyed{0};
  std::vector<int> order;
  auto* kept = new Tracked(&destroyed, &order, 99);
  // Declared after order and destroyed before it, so the kept object's destructor can still append
  // its 99 to a living vector.
  Jobs::RefPtr<Tracked> outside(kept);
  {
    RefPtrVector<Tracked> vector;
    vector.PushBack(new Tracked(&destroyed, &order, 1));
    vector.PushBack(nullptr);
    vector.PushBack(new Tracked(&destroyed, &order, 2));
    vector.PushBack(kept);
    vector.PushBack(nullptr);
    vector.PushBack(new Tracked(&destroyed, &order, 3));
    EXPECT_EQ(vector.Size(), 6u);
    EXPECT_EQ(kept->RefCount(), 2);
  }
  // Null elements take up a slot but are skipped on release. The 99 is missing because outside
  // still owns that object, whose count fell from 2 to 1.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(kept->RefCount(), 1);
}

TEST(RefPtrVectorTest, EraseClearAndMoveReleaseEachReferenceOnce) {
  std::atomic<int> destroyed{0};
  RefPtrVector<> vector;
  for (int i = 0; i < 4; ++i) {
    vector.PushBack(new Tracked(&destroyed));
  }
  vector.Erase(1);
  EXPECT_EQ(destroyed.load(), 1);
  // Moving passes the three remaining references on without touching the counts, so destroyed
  // stays 1 through both moves. Clear then releases the three, which makes 4.
  RefPtrVector<> moved = std::move(vector);
  EXPECT_TRUE(vector.Empty());
  EXPECT_EQ(moved.Size(), 3u);
  vector = std::move(moved);
  EXPECT_EQ(destroyed.load(), 1);
  vector.Clear();
  EXPECT_EQ(destroyed.load(), 4);
}

TEST(ReplaceOwnedTest, DeletesTheOldObjectAndStoresTheNew) {
  std::atomic<int> destroyed{0};
  Tracked* field = nullptr;
  // The field starts null, so there is nothing to delete. The second call deletes the first
  // object, and the null passed last deletes the second and leaves the field empty.
  ReplaceOwned(field, new Tracked(&destroyed));
  EXPECT_EQ(destroyed.load(), 0);
  ReplaceOwned(field, new Tracked(&destroyed));
  EXPECT_EQ(destroyed.load(), 1);
  ReplaceOwned<Tracked>(field, nullptr);
  EXPECT_EQ(destroyed.load(), 2);
  EXPECT_EQ(field, nullptr);
}

}  // namespace
}  // namespace Quillmar::Lock
