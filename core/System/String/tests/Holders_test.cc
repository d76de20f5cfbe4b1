#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/System/String/Buffers.h"
#include "core/System/String/SharedString.h"
#include "core/System/String/StringHash.h"
#include "core/System/String/StringPool.h"

namespace Quillmar {
namespace {

// ---- SmallBuffer / WideBuffer ----

TEST(StringSmallBuffer, InlineUpTo300BytesThenHeap) {
  struct Case {
    size_t length;
    bool inlined;
  };
  String::SmallBuffer buffer;
  for (const Case c : {Case{0, true}, Case{299, true}, Case{300, false}, Case{5, true},
                       Case{1000, false}, Case{2000, false}}) {
    const std::string text(c.length, 'x');
    ASSERT_TRUE(buffer.Assign(text.c_str()));
    EXPECT_EQ(buffer.IsInline(), c.inlined) << c.length;
    EXPECT_EQ(buffer.Size(), c.length + 1);
    EXPECT_EQ(std::string(buffer.Text()), text);
  }
  ASSERT_TRUE(buffer.Assign(nullptr));
  EXPECT_STREQ(buffer.Text(), "");
  EXPECT_EQ(buffer.Size(), 1u);
}

TEST(StringSmallBuffer, AssigningFromItsOwnTextIsSafe) {
  // A suffix of the held text, both inline and on the heap.
  for (size_t length : {size_t{50}, size_t{800}}) {
    std::string text(length, 'a');
    text += "tail";
    String::SmallBuffer buffer(text.c_str());
    ASSERT_TRUE(buffer.Assign(buffer.Text() + length));
    EXPECT_STREQ(buffer.Text(), "tail");
    ASSERT_TRUE(buffer.Assign(buffer.Text()));
    EXPECT_STREQ(buffer.Text(), "tail");
  }
}

TEST(StringWideBuffer, HoldsTheUTF16Form) {
  String::WideBuffer wide("\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_TRUE(wide.IsInline());
  EXPECT_EQ(wide.Capacity(), 11u);
  EXPECT_EQ(std::u16string(wide.Units()), u"\u00E9t\u00E9 \xD83D\xDE00");

  const std::string longText(400, 'w');
  ASSERT_TRUE(wide.Assign(longText.c_str()));
  EXPECT_FALSE(wide.IsInline());
  EXPECT_EQ(std::u16string(wide.Units()), std::u16string(400, u'w'));

  // Invalid input converts as far as it goes and stays terminated.
  ASSERT_TRUE(wide.Assign("ok\xE2\x82"));
  EXPECT_EQ(std::u16string(wide.Units()), u"ok");
  ASSERT_TRUE(wide.Assign(nullptr));
  EXPECT_EQ(wide.Units()[0], 0);
}

// ---- SharedString ----

TEST(StringSharedString, BlockHoldsCountThenCharacters) {
  Util::SharedString record("hello");
  ASSERT_NE(record.block, nullptr);
  EXPECT_EQ(*record.block, 1u);
  EXPECT_EQ(record.text, reinterpret_cast<const char*>(record.block + 1));
  EXPECT_STREQ(record.text, "hello");
  Util::SharedBlock::Release(&record);
  EXPECT_EQ(record.block, nullptr);

  Util::SharedString empty = Util::SharedString::SharedString2(nullptr);
  ASSERT_NE(empty.block, nullptr);
  EXPECT_STREQ(empty.text, "");
  Util::SharedBuffer::Release(&empty);
}

TEST(StringSharedString, AssignSharesTheBlockUntilTheLastRelease) {
  Util::SharedString first("key");
  Util::SharedString second;
  Util::SharedString third;
  Util::SharedBuffer::Assign(&second, first);
  Util::SharedBuffer::AssignCopy(&third, second);
  EXPECT_EQ(second.block, first.block);
  EXPECT_EQ(*first.block, 3u);
  EXPECT_EQ(third.text, first.text);

  Util::SharedBlock::Release(&first);
  Util::SharedBlock::Release(&second);
  EXPECT_STREQ(third.text, "key");  // still alive: the sanitizer catches a use after free
  EXPECT_EQ(*third.block, 1u);
  Util::SharedBuffer::Release(&third);  // the last use frees (the leak checker sees a miss)
}

TEST(StringSharedString, RecordsWithoutABlockAreCopiedByPointer) {
  const char* external = "not owned";
  Util::SharedString unowned = Util::SharedString::Unowned(external);
  Util::SharedString copy;
  Util::SharedBuffer::Assign(&copy, unowned);
  EXPECT_EQ(copy.text, external);
  EXPECT_EQ(copy.block, nullptr);
  Util::SharedBlock::Release(&copy);  // nothing to release
  EXPECT_EQ(copy.text, external);
}

// ---- StringPool ----

TEST(StringPool, StoresCopiesInZeroFilledBlocks) {
  Util::StringPool pool;
  std::string source = "alpha";
  const char* a = pool.Add(source.c_str());
  source = "XXXXX";
  const char* b = pool.Add("beta");
  const char* none = pool.Add(nullptr);
  EXPECT_STREQ(a, "alpha");
  EXPECT_STREQ(b, "beta");
  EXPECT_STREQ(none, "");
  EXPECT_EQ(b, a + 6);  // packed one after the other, each with its terminator
  ASSERT_EQ(pool.Texts().size(), 3u);
  EXPECT_EQ(pool.Texts()[1], b);
  const Util::Buffer* block = pool.FirstBlock();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->size, Util::StringPool::kBlockSize);
  EXPECT_EQ(block->left, Util::StringPool::kBlockSize - 6 - 5 - 1);
}

TEST(StringPool, ChainsNewBlocksAndFillsEarlierOnesFirst) {
  Util::StringPool pool;
  const std::string big(Util::StringPool::kBlockSize - 100, 'b');
  const char* first = pool.Add(big.c_str());
  const char* second = pool.Add(big.c_str());  // does not fit the first block
  const char* small = pool.Add("small");       // fits in the first block's rest
  EXPECT_EQ(std::string(first), big);
  EXPECT_EQ(std::string(second), big);
  const Util::Buffer* block = pool.FirstBlock();
  ASSERT_NE(block->next, nullptr);
  EXPECT_EQ(block->next->next, nullptr);
  EXPECT_EQ(small, first + big.size() + 1);
  EXPECT_EQ(second, block->next->base);
}

TEST(StringPool, TextLongerThanABlockGetsItsOwn) {
  Util::StringPool pool;
  const std::string huge(Util::StringPool::kBlockSize + 10, 'h');
  const char* stored = pool.Add(huge.c_str());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(std::string(stored), huge);
  EXPECT_STREQ(pool.Add("after"), "after");
}

TEST(StringBufferAllocate, ZeroFillsAndSetsTheHeader) {
  Util::Buffer header;
  header.next = &header;
  ASSERT_TRUE(Util::Buffer::Allocate(&header, 64));
  EXPECT_EQ(header.size, 64u);
  EXPECT_EQ(header.left, 64u);
  EXPECT_EQ(header.next, nullptr);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(header.base[i], 0);
  Util::Buffer::Free(&header);
  EXPECT_EQ(header.base, nullptr);
}

// ---- Hashes ----

TEST(StringHash, PublishedFnv1aValues) {
  // Values from the FNV reference test suite.
  EXPECT_EQ(String::Hash64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(String::Hash64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(String::Hash64("foobar"), 0x85944171f73967e8ull);
  EXPECT_EQ(Util::HashCStringValue(""), 0x811c9dc5u);
  EXPECT_EQ(Util::HashCStringValue("a"), 0xe40c292cu);
  EXPECT_EQ(Util::HashCStringValue("foobar"), 0xbf9cf968u);
  // The no-case forms hash the upper-cased bytes.
  EXPECT_EQ(String::HashNoCase64("foobar"), String::Hash64("FOOBAR"));
  EXPECT_EQ(String::HashNoCase32("foobar"), Util::HashCStringValue("FOOBAR"));
}

TEST(StringHash, NoCaseFormsIgnoreCaseAndBounds) {
  EXPECT_EQ(String::HashNoCase64("/Agent/Update"), String::HashNoCase64("/AGENT/update"));
  EXPECT_EQ(Util::HashStringNoCase64("/Agent"), String::HashNoCase64("/agent"));
  EXPECT_NE(String::Hash64("/Agent"), String::Hash64("/agent"));
  EXPECT_EQ(String::HashNoCaseN64("abcXYZ", 3), String::HashNoCase64("ABC"));
  EXPECT_EQ(String::HashNoCaseN64("ab", 100), String::HashNoCase64("ab"));
  EXPECT_EQ(String::HashNoCase64(nullptr), String::HashNoCase64(""));
  EXPECT_EQ(String::HashNoCaseFunctor{}("Key"), String::HashNoCase32("KEY"));
  EXPECT_EQ(Util::HashCString{}("x"), Util::HashCStringValue("x"));
  EXPECT_EQ(Util::HashCStringCopy{}(nullptr), 0x811c9dc5u);
}

}  // namespace
}  // namespace Quillmar
