// Jenkins' hashes, bit operations, hexadecimal digits, the small helpers,
// list searches and the bounded lock waits.

#include "core/System/Hash/Helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "core/System/Hash/Bits.h"
#include "core/System/Hash/Hex.h"
#include "core/System/Hash/Jenkins.h"
#include "core/System/Hash/List.h"
#include "core/System/Hash/LockWait.h"
#include "core/System/Memory/Memory.h"
#include "core/System/Time/Time.h"
#include "platform/MonotonicClock.h"

namespace Quillmar {
namespace {

TEST(HashLittle2, MatchesLookup3SelfTestValues) {
  // The values lookup3's own driver prints for hashlittle2; with a secondary
  // seed of 0 the primary result is hashlittle's.
  const std::string four = "Four score and seven years ago";
  // For an empty text lookup3 only adds up its start value, the length and the seeds. The third
  // row is therefore 3 * 0xdeadbeef cut to 32 bits, 0x9c093ccd, while its secondary result takes
  // in the primary seed alone: 2 * 0xdeadbeef gives 0xbd5b7dde.
  struct Case {
    std::string text;
    uint32_t primarySeed, secondarySeed, primary, secondary;
  } cases[] = {
      {"", 0, 0, 0xdeadbeef, 0xdeadbeef},
      {"", 0, 0xdeadbeef, 0xbd5b7dde, 0xdeadbeef},
      {"", 0xdeadbeef, 0xdeadbeef, 0x9c093ccd, 0xbd5b7dde},
      {four, 0, 0, 0x17770551, 0xce7226e6},
      {four, 0, 1, 0xe3607cae, 0xbd371de4},
      {four, 1, 0, 0xcd628161, 0x6cbea4b3},
  };
  for (const Case& c : cases) {
    // Both words go in as seeds and come back as hashes, so each case needs fresh copies.
    uint32_t primary = c.primarySeed, secondary = c.secondarySeed;
    Util::HashLittle2(c.text.data(), c.text.size(), &primary, &secondary);
    EXPECT_EQ(primary, c.primary) << '"' << c.text << "\" seeds " << c.primarySeed << ","
                                  << c.secondarySeed;
    EXPECT_EQ(secondary, c.secondary) << '"' << c.text << '"';
  }
}

TEST(HashLittle2, EveryByteOfEveryTailLengthCounts) {
  // A byte dropped from the last, partial block (or read twice) shows as an
  // unchanged hash when that byte changes.
  std::string text(40, 'q');
  // lookup3 takes 12 bytes per block. Lengths 1 to 40 thus meet each possible tail, both alone and
  // behind one or more full blocks.
  for (size_t length = 1; length <= text.size(); ++length) {
    uint32_t p0 = 2, s0 = 1;
    Util::HashLittle2(text.data(), length, &p0, &s0);
    for (size_t i = 0; i < length; ++i) {
      std::string changed = text;
      // Flips a single bit, turning 'q' (0x71) into '1' (0x31).
      changed[i] ^= 0x40;
      uint32_t p = 2, s = 1;
      Util::HashLittle2(changed.data(), length, &p, &s);
      // Both results have to move. The inputs are fixed, so a chance collision could not come and
      // go between runs.
      EXPECT_TRUE(p != p0 && s != s0) << "length " << length << " byte " << i;
    }
  }
}

TEST(HashLookup2, EveryByteAndTheLengthCount) {
  std::string text(40, 'q');
  for (size_t length = 0; length <= text.size(); ++length) {
    const uint32_t base = Util::HashLookup2(text.data(), length, 7);
    // At length 40 there is no further byte to take in, so the longer hash is compared only below
    // that.
    if (length < text.size()) {
      // The added byte is another 'q', so the two inputs differ in nothing but one more equal byte
      // at the end.
      EXPECT_NE(Util::HashLookup2(text.data(), length + 1, 7), base) << "length " << length;
    }
    EXPECT_NE(Util::HashLookup2(text.data(), length, 8), base) << "seed, length " << length;
    for (size_t i = 0; i < length; ++i) {
      std::string changed = text;
      changed[i] ^= 0x40;
      EXPECT_NE(Util::HashLookup2(changed.data(), length, 7), base)
          << "length " << length << " byte " << i;
    }
  }
}

TEST(HashLookup2, StringFormHashesTheTextBytesAndNullAsEmpty) {
  // 11 counts the characters of the name without its terminator, so a string form that hashed the
  // zero byte too would fail here.
  EXPECT_EQ(Util::HashLookup2String("archive.dat", 0), Util::HashLookup2("archive.dat", 11, 0));
  EXPECT_EQ(Util::HashLookup2String(nullptr, 5), Util::HashLookup2("", 0, 5));
}

// Bit 9 lands in byte 1 as bit 1 (0x02), and bit 23 in byte 2 as bit 7 (0x80). This layout does
// not depend on the byte order of the machine.
TEST(Bits, BitNIsBitNMod8OfByteNDiv8) {
  uint8_t bits[3] = {};
  Util::SetBit(bits, 0);
  Util::SetBit(bits, 9);
  Util::SetBit(bits, 23);
  EXPECT_EQ(bits[0], 0x01);
  EXPECT_EQ(bits[1], 0x02);
  EXPECT_EQ(bits[2], 0x80);
  EXPECT_TRUE(Util::TestBit(bits, 9));
  EXPECT_FALSE(Util::TestBit(bits, 8));
  Util::ClearBit(bits, 9);
  EXPECT_EQ(bits[1], 0x00);
  EXPECT_TRUE(Util::TestBit(bits, 23));
}

// The argument n is the index of the last bit looked at, not a count. With {0xff, 0x03}, n = 9
// needs bits 0 and 1 of the second byte, which 0x03 has; n = 10 also needs 0x04, which it lacks.
// In the last row the hole is bit 63, the top bit of the first 64-bit word.
TEST(Bits, AllSetLooksAtBitsZeroToNInclusive) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t n;
    bool expected;
  } cases[] = {
      // n = 63 is exactly one 64-bit word; n = 64 reaches bit 0 of the ninth byte.
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00}, 63, true},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00}, 64, false},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, 64, true},
      {{0x01}, 0, true},
      {{0xfe}, 0, false},
      {{0x7f}, 6, true},
      {{0x7f}, 7, false},
      {{0xff, 0x03}, 9, true},
      {{0xff, 0x03}, 10, false},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 0xff}, 64, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Util::BitArrayAllSet(c.bytes.data(), c.n), c.expected) << "n = " << c.n;
  }
}

TEST(Bits, AllSetSeesEveryClearedBitAtAnyAlignment) {
  // Words, whole bytes and the masked last byte each have their own loop: a
  // cleared bit anywhere in 0..n must be found, one past n must not matter.
  std::vector<uint8_t> storage(40);
  // Eight consecutive start addresses cover every alignment to a 64-bit word. The largest case
  // just fits the storage: n = 255 fills 255 / 8 + 2 = 33 bytes, and a shift of 7 brings that to
  // 40.
  for (size_t shift = 0; shift < 8; ++shift) {
    uint8_t* bits = storage.data() + shift;
    for (uint32_t n : {0u, 7u, 8u, 63u, 64u, 71u, 150u, 255u}) {
      // Fills the byte that holds bit n and the one after it, because bit n + 1 may open a new
      // byte: for n = 7 it is bit 0 of byte 1.
      std::memset(bits, 0xff, n / 8 + 2);
      ASSERT_TRUE(Util::BitArrayAllSet(bits, n));
      // This bit stays cleared through the loop below, so the holes there are found with a zero
      // already sitting past the end.
      Util::ClearBit(bits, n + 1);
      EXPECT_TRUE(Util::BitArrayAllSet(bits, n)) << "bit past n, n = " << n;
      for (uint32_t i = 0; i <= n; ++i) {
        Util::ClearBit(bits, i);
        EXPECT_FALSE(Util::BitArrayAllSet(bits, n)) << "n = " << n << " cleared " << i;
        // Put back so that the next pass has exactly one hole within 0..n.
        Util::SetBit(bits, i);
      }
    }
  }
}

TEST(Hex, DigitValuesAndDigits) {
  const std::string digits = "0123456789abcdefABCDEF";
  const int values[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                        11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (size_t i = 0; i < digits.size(); ++i) {
    EXPECT_EQ(String::HexDigitValue(digits[i]), values[i]) << digits[i];
  }
  // Mostly the direct neighbours of the digit ranges: '/' and ':' enclose 0-9, '@' and 'G' enclose
  // A-F, '`' and 'g' enclose a-f. '\xff' is negative where char is signed. All of them give 0, so
  // the result alone does not tell a bad character from the digit '0'.
  for (char other : {'g', 'G', ' ', '/', ':', '@', '`', '\0', '\xff'}) {
    EXPECT_EQ(String::HexDigitValue(other), 0) << static_cast<int>(other);
  }
  EXPECT_EQ(String::HexDigit(0), '0');
  EXPECT_EQ(String::HexDigit(10), 'a');
  EXPECT_EQ(String::HexDigit(0x1f), 'f') << "only the low four bits";

  const uint8_t bytes[] = {0x0a, 0xff, 0x00, 0x9c};
  // Each byte yields two digits with its leading zero kept, 0x0a becoming "0a", and lower case is
  // the default.
  EXPECT_EQ(String::BytesToHexText(bytes, sizeof bytes), "0aff009c");
  EXPECT_EQ(String::BytesToHexText(bytes, sizeof bytes, String::HexCase::kUpper), "0AFF009C");
  EXPECT_EQ(String::BytesToHexText(bytes, 0), "");
}

// The result points into the text. Four blanks precede the 'v' at index 4, so n = 5 is the
// smallest limit that reaches it. When the first n characters are all in the set, or n is 0 or
// negative, the start of the text comes back rather than null; only a null text gives null.
TEST(FindFirstNotOf, FirstCharacterOutsideTheSetWithinN) {
  const char* text = "  \t value";
  struct Case {
    const char* text;
    const char* set;
    int n;
    const char* expected;
  } cases[] = {
      {text, " \t", 20, text + 4}, {text, " \t", 4, text},  // all of the first four are in the set
      {text, " \t", 5, text + 4},  {text, "", 20, text},
      {text, nullptr, 20, text},   {text, " \t", 0, text},
      {text, " \t", -3, text},     {"", " ", 5, nullptr},  // replaced below: the empty text itself
      {nullptr, " ", 5, nullptr},
  };
  // Equal string literals need not share an address, so the input and the expected result must
  // come from one pointer. The index 7 follows the row's place in the table and has to move with
  // it.
  const char* empty = "";
  cases[7].text = empty;
  cases[7].expected = empty;
  for (const Case& c : cases) {
    // For const char* EXPECT_EQ compares addresses, which is what matters here; equal text at
    // another position would not pass.
    EXPECT_EQ(String::FindFirstNotOf(c.text, c.set, c.n), c.expected)
        << (c.text ? c.text : "(null)") << " n " << c.n;
  }
}

// The separators stand at indices 1, 3 and 5. A limit of 5 looks at indices 0 to 4 and so finds
// the backslash at 3, a limit of 1 sees only 'a', and a limit beyond the terminator is allowed.
TEST(FindLastSeparator2, EitherSlashWithinN) {
  const char* path = "a/b\\c/d";
  EXPECT_EQ(File::FindLastSeparator2(path, 100), path + 5);
  EXPECT_EQ(File::FindLastSeparator2(path, 5), path + 3);
  EXPECT_EQ(File::FindLastSeparator2(path, 1), nullptr);
  EXPECT_EQ(File::FindLastSeparator2("plain", 100), nullptr);
}

TEST(RandomInRange, StaysInTheHalfOpenRange) {
  // A fixed seed makes the std::rand sequence the same on every run of one platform.
  std::srand(1);
  bool sawLow = false, sawTop = false;
  for (int i = 0; i < 2000; ++i) {
    const int value = Util::RandomInRange(-3, 4);
    ASSERT_GE(value, -3);
    ASSERT_LT(value, 4);
    sawLow |= value == -3;
    sawTop |= value == 3;
  }
  // The range has seven values, so 2000 draws are ample to meet both -3 and 3, the last one below
  // the excluded bound.
  EXPECT_TRUE(sawLow && sawTop);
  EXPECT_EQ(Util::RandomInRange(5, 5), 5) << "an empty range must not divide by zero";
  // With the bounds reversed the lower argument is answered too.
  EXPECT_EQ(Util::RandomInRange(5, 2), 5);
}

TEST(SmallRecords, CallbackPairAndScopedBuffer) {
  int calls = 0;
  Util::Callback callback{[](void* argument) { ++*static_cast<int*>(argument); }, &calls};
  Util::Callback::Invoke(&callback);
  Util::Callback empty;
  // A record without a function is skipped, which leaves the count at 1.
  Util::Callback::Invoke(&empty);
  EXPECT_EQ(calls, 1);

  Util::Pair source{42, 7};
  Util::Pair pair{1, 2};
  // Only the first word is taken over. The second becomes 0, neither the source's 7 nor the old 2.
  Util::Pair::SetFrom(&pair, &source);
  EXPECT_EQ(pair.first, 42u);
  EXPECT_EQ(pair.second, 0u);

  // Owned bytes are freed (a leak shows in the sanitizer build); bytes the
  // record does not own are left alone (freeing them would be caught too).
  char notOwned[4];
  Util::ScopedBuffer borrowed{notOwned, false};
  Util::ScopedBuffer::Free(&borrowed);
  Util::ScopedBuffer owned{Memory::Alloc(32, 0, __FILE__, __LINE__, "test"), true};
  Util::ScopedBuffer::Free(&owned);
  // The cleared pointer is what makes the repeated free below harmless.
  EXPECT_EQ(owned.data, nullptr);
  Util::ScopedBuffer::Free(&owned);  // a second free does nothing
}

// Links four nodes in array order, the last one ending the list. Nodes 0 and 3 carry the same
// keys, so a search that stops at its first match is told apart from one that goes on.
class ListTest : public ::testing::Test {
 protected:
  // Nodes as (word 4, word 5): (1, 2), (3, 1), (2, 1), (1, 2).
  ListTest() {
    const uintptr_t keys[][2] = {{1, 2}, {3, 1}, {2, 1}, {1, 2}};
    for (size_t i = 0; i < 4; ++i) {
      m_nodes[i] =
          Util::ListNode{i + 1 < 4 ? &m_nodes[i + 1] : nullptr, 0, 0, 0, keys[i][0], keys[i][1]};
    }
  }
  Util::ListNode m_nodes[4];
};

TEST_F(ListTest, SingleKeyMatchesEitherWord) {
  std::vector<Util::ListNode*> found;
  EXPECT_TRUE(Util::List::CollectMatching(m_nodes, 3, &found));
  EXPECT_EQ(found, std::vector<Util::ListNode*>{&m_nodes[1]}) << "word 4";
  found.clear();
  // Key 1 is word 4 of nodes 0 and 3 and word 5 of nodes 1 and 2, so all four match, each being
  // listed once.
  EXPECT_TRUE(Util::List::CollectMatching(m_nodes, 1, &found));
  EXPECT_EQ(found.size(), 4u) << "word 4 or word 5, in list order";
  EXPECT_EQ(found[1], &m_nodes[1]);
  EXPECT_TRUE(Util::List::Contains(m_nodes, 2));
  EXPECT_FALSE(Util::List::Contains(m_nodes, 9));
  EXPECT_FALSE(Util::List::Contains(nullptr, 1));
}

TEST_F(ListTest, PairKeysAreWordFiveThenWordFour) {
  std::vector<Util::ListNode*> found;
  // Asks for word 5 = 2 and word 4 = 1, which nodes 0 and 3 have. The stored order is the reverse
  // of the argument order.
  EXPECT_TRUE(Util::List::CollectMatchingPair(m_nodes, 2, 1, &found));
  EXPECT_EQ(found, (std::vector<Util::ListNode*>{&m_nodes[0], &m_nodes[3]}));
  EXPECT_TRUE(Util::List::ContainsPair(m_nodes, 1, 3));
  EXPECT_FALSE(Util::List::ContainsPair(m_nodes, 3, 1)) << "the order of the keys matters";

  std::vector<Util::ListNode*> visited;
  // Without captures the lambda converts to a plain function pointer, so the vector has to travel
  // through the context argument.
  auto collect = [](Util::ListNode* node, void* context) {
    static_cast<std::vector<Util::ListNode*>*>(context)->push_back(node);
  };
  EXPECT_TRUE(Util::List::ForEachMatchingPair(m_nodes, 1, 2, collect, &visited));
  EXPECT_EQ(visited, std::vector<Util::ListNode*>{&m_nodes[2]});
  // The answer tells whether a pair matched, even when there is no function to call.
  EXPECT_TRUE(Util::List::ForEachMatchingPair(m_nodes, 1, 2, nullptr, nullptr));
  EXPECT_FALSE(Util::List::ForEachMatchingPair(m_nodes, 7, 7, collect, &visited));
}

// Time stands still on a fake clock and moves only by the sleeps of the code
// under test, so time-outs pass at once.
class LockWaitTest : public ::testing::Test {
 protected:
  // Members are built before this body and destroyed after the destructor's body, so both resets
  // run with the fake clock installed.
  LockWaitTest() { Time::ResetForTesting(); }
  ~LockWaitTest() override { Time::ResetForTesting(); }

  uint64_t SleptMilliseconds() const {
    // The clock records microseconds: twenty sleeps of 1000 add up to 20 ms. A remainder below one
    // millisecond is dropped.
    const auto& sleeps = m_clock.SleptMicroseconds();
    return std::accumulate(sleeps.begin(), sleeps.end(), uint64_t{0}) / 1000;
  }

  Platform::FakeMonotonicClock m_clock{1000000000};
  // Declared after the clock whose address it holds, so it is destroyed first.
  Platform::ScopedMonotonicClockForTesting m_installed{&m_clock};
};

TEST_F(LockWaitTest, MutexHeldElsewhereTimesOutAfterOneMillisecondSleeps) {
  Lock::RecursiveMutex mutex;
  std::atomic<bool> held{false}, release{false};
  // The holder must be another thread, because a recursive mutex would let this one in again.
  std::thread holder([&] {
    mutex.Lock();
    held = true;
    while (!release) std::this_thread::yield();
    mutex.Unlock();
  });
  while (!held) std::this_thread::yield();

  EXPECT_EQ(Lock::MutexLockTimeout(0, mutex.Native()), nullptr);
  EXPECT_EQ(SleptMilliseconds(), 0u) << "a time-out of 0 tries once";
  EXPECT_EQ(Lock::MutexLockTimeout(20, mutex.Native()), nullptr);
  // The time-out is spent fully in sleeps: 20 ms is twenty steps of 1 ms, as the loop below
  // checks.
  EXPECT_EQ(SleptMilliseconds(), 20u);
  for (uint64_t slept : m_clock.SleptMicroseconds()) EXPECT_EQ(slept, 1000u);

  // Has to come before the join, since the holder spins until it sees this flag.
  release = true;
  holder.join();
  EXPECT_EQ(Lock::MutexLockTimeout(0, mutex.Native()), mutex.Native());
  EXPECT_EQ(Lock::MutexLockTimeout(5, mutex.Native()), mutex.Native()) << "recursive";
  // One unlock for each of the two successful waits above.
  mutex.Unlock();
  mutex.Unlock();
}

TEST_F(LockWaitTest, EventIsSignalledConsumesTheSignal) {
  Lock::EventValueRecord record;
  Lock::EventCreate(&record.event);
  ASSERT_NE(record.event.handle, nullptr);
  Lock::EventSet(&record.event);
  EXPECT_TRUE(Lock::EventIsSignalled(&record, 10));
  // The first wait used up the signal, so this one runs into its time-out, and the sleeps on the
  // fake clock add up to at least 10 ms.
  EXPECT_FALSE(Lock::EventIsSignalled(&record, 10));
  EXPECT_GE(SleptMilliseconds(), 10u);
  Lock::EventDestroy(&record.event);
}

}  // namespace
}  // namespace Quillmar
