/*
 * Checks the per-thread error record and its detail chain through the public calls: how messages
 * accumulate, where growth and length stop, what switching details off does, and who frees a
 * chain. The cases share the test thread's record and a process-wide switch, so the fixture resets
 * the code, the chain and the switch before a case starts. The last case runs a second thread to
 * show that codes and chains do not cross over.
 */
#include "core/System/Error/Error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/System/Thread/Thread.h"

namespace Quillmar::Error {
namespace {

// Each test starts from an empty chain and a zero code on its thread, with details on.
class ErrorDetailTest : public ::testing::Test {
 protected:
  // Setting a null chain frees whatever was left on it. The record's second word is not reset
  // here.
  void SetUp() override {
    EnableDetails(true);
    SetLastInfoObject(nullptr);
    SetLast(0);
  }
  // DisabledDetailsLeaveTheChainAsItWas ends with recording off, and the switch covers the whole
  // process, so it goes on again for whatever runs next.
  void TearDown() override {
    EnableDetails(true);
    SetLastInfoObject(nullptr);
  }
};

// Walks from the head, so the result runs from newest to oldest; a null head gives an empty
// vector.
std::vector<int32_t> Depths(const Detail* head) {
  std::vector<int32_t> depths;
  for (; head != nullptr; head = head->next) {
    depths.push_back(head->depth);
  }
  return depths;
}

TEST_F(ErrorDetailTest, FirstAndSecondDetailPrintNewestFirstAndKeepTheHeadAddress) {
  SetLastInfo(8, "x", kAreaFileSystem);
  Detail* head = GetLastInfo();
  ASSERT_NE(head, nullptr);
  EXPECT_STREQ(head->message, "[0] err=8 text=x\n");
  EXPECT_STREQ(head->text, "x");
  EXPECT_EQ(head->number, kAreaFileSystem);

  // The second detail is written into the existing head node and the first one's contents move to
  // a new node behind it, which is why the pointer taken earlier now reads the newest line.
  SetLastInfo(2, "y", kAreaArchive);
  EXPECT_EQ(GetLastInfo(), head) << "the thread's chain pointer must not change";
  EXPECT_STREQ(head->message, "[1] err=2 text=y\n[0] err=8 text=x\n");
  EXPECT_EQ(head->code, 2);
  EXPECT_EQ(head->number, kAreaArchive);
  ASSERT_NE(head->next, nullptr);
  EXPECT_EQ(head->next->code, 8);
  EXPECT_STREQ(head->next->message, "[0] err=8 text=x\n");
  EXPECT_EQ(head->next->next, nullptr);
}

TEST_F(ErrorDetailTest, NullTextIsRecordedAsEmpty) {
  SetLastInfo(3, nullptr, kAreaStreaming);
  ASSERT_NE(GetLastInfo(), nullptr);
  EXPECT_STREQ(GetLastInfo()->message, "[0] err=3 text=\n");
  EXPECT_STREQ(GetLastInfo()->text, "");
}

TEST_F(ErrorDetailTest, ChainStopsGrowingAtSixteenNodesWhileDepthsCountOn) {
  for (int i = 0; i < 20; ++i) {
    SetLastInfo(i, "n", kAreaFileSystem);
  }
  // Depth is not the node count: 20 details get depths 0 to 19, and keeping 16 of them leaves 19
  // down to 4.
  const std::vector<int32_t> depths = Depths(GetLastInfo());
  ASSERT_EQ(depths.size(), static_cast<size_t>(kMaxDetailNodes));
  EXPECT_EQ(depths.front(), 19);
  EXPECT_EQ(depths.back(), 4) << "the oldest nodes are the ones freed";
  EXPECT_EQ(GetLastInfo()->code, 19);
}

TEST_F(ErrorDetailTest, LongMessagesAreCutAtTheMessageLimit) {
  const std::string text(3000, 'a');
  SetLastInfo(1, text.c_str(), kAreaFileSystem);
  SetLastInfo(2, text.c_str(), kAreaFileSystem);
  const Detail* head = GetLastInfo();
  EXPECT_EQ(std::string(head->text), text) << "the text itself is kept whole";
  // One line is 15 characters of prefix, 3000 of text and a newline, 3016 in all. Two make 6032,
  // which is cut to 4095 plus the terminator.
  EXPECT_EQ(std::string(head->message).size(), static_cast<size_t>(kMaxDetailMessage - 1));
  // rfind from position 0 matches only at the start, so this shows that the newest line stays in
  // front and the cut falls on the older one.
  EXPECT_EQ(std::string(head->message).rfind("[1] err=2 text=aaa", 0), 0u);
}

TEST_F(ErrorDetailTest, DisabledDetailsLeaveTheChainAsItWas) {
  SetLastInfo(8, "x", kAreaFileSystem);
  Detail* before = GetLastInfo();
  EnableDetails(false);
  EXPECT_FALSE(DetailsEnabled());
  SetLastInfo(9, "z", kAreaFileSystem);
  EXPECT_EQ(GetLastInfo(), before);
  EXPECT_STREQ(before->message, "[0] err=8 text=x\n");
  // The answer is null although a head was passed in, so a caller must not store it over its only
  // pointer to the chain.
  EXPECT_EQ(MakeDetail(before, 9, "z", 1), nullptr);
  EXPECT_EQ(before->next, nullptr);
}

TEST_F(ErrorDetailTest, FindDetailAnswersTheNewestMatchOfCodeAndArea) {
  SetLastInfo(4, "open failed in a file layer", kAreaFileSystem);
  SetLastInfo(4, "archive", kAreaArchive);
  SetLastInfo(7, "other", kAreaFileSystem);
  // The match is the oldest of three nodes. The newer ones share only the area or only the code,
  // so both have to agree.
  const Detail* found = FindDetail(GetLastInfo(), 4, kAreaFileSystem);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->text, "open failed in a file layer");
  EXPECT_EQ(FindDetail(GetLastInfo(), 5, kAreaFileSystem), nullptr);
}

TEST_F(ErrorDetailTest, SetLastInfoObjectReplacesAndFreesTheOldChain) {
  SetLastInfo(1, "old", kAreaFileSystem);
  // A null head starts a separate chain, which belongs to this test until SetLastInfoObject takes
  // it over.
  Detail* own = MakeDetail(nullptr, 2, "own", kAreaPartialFile);
  SetLastInfoObject(own);  // the old chain is freed (ASan reports a leak otherwise)
  EXPECT_EQ(GetLastInfo(), own);
  SetLastInfoObject(own);  // the same chain again: kept, not freed
  EXPECT_STREQ(GetLastInfo()->text, "own");
}

TEST_F(ErrorDetailTest, FormattedTextGoesThroughTheCorePrintf) {
  // The area comes before the text here, the reverse of SetLastInfo.
  SetLastInfoFormat(1006, kAreaArchive, "%s - meta corrupted %u %d", "f", 7u, -1);
  EXPECT_STREQ(GetLastInfo()->text, "f - meta corrupted 7 -1");
}

TEST_F(ErrorDetailTest, EachThreadKeepsItsOwnRecordAndChain) {
  SetLast(5);
  SetLastExtra(55);
  SetLastInfo(8, "main", kAreaFileSystem);

  // The starting values differ from the expected ones (-1 against 0, address 1 against null, 0
  // against 9), so a field the worker never wrote fails its check.
  struct Seen {
    int32_t codeAtStart = -1;
    Detail* chainAtStart = reinterpret_cast<Detail*>(1);
    std::string message;
    int32_t codeAfter = 0;
  } seen;
  Thread::Record* record = nullptr;
  ASSERT_EQ(Thread::Create(
                [](void* argument) -> uint32_t {
                  auto* out = static_cast<Seen*>(argument);
                  out->codeAtStart = GetLast();
                  out->chainAtStart = GetLastInfo();
                  SetLast(9);
                  SetLastInfo(2, "worker", kAreaArchive);
                  // Copied into a string because the worker's chain no longer exists when the main
                  // thread compares it.
                  out->message = GetLastInfo()->message;
                  out->codeAfter = GetLast();
                  return 0;  // the thread's record and chain are freed when it ends
                },
                &seen, &record, "error record", false, 0),
            1);
  // The worker writes into `seen` on this frame, so it must have finished before the checks read
  // it.
  Thread::Join(record);
  Thread::Release(record);

  EXPECT_EQ(seen.codeAtStart, 0);
  EXPECT_EQ(seen.chainAtStart, nullptr);
  EXPECT_EQ(seen.message, "[0] err=2 text=worker\n");
  EXPECT_EQ(seen.codeAfter, 9);
  EXPECT_EQ(GetLast(), 5);
  EXPECT_EQ(GetLastExtra(), 55);
  EXPECT_STREQ(GetLastInfo()->message, "[0] err=8 text=main\n");
}

}  // namespace
}  // namespace Quillmar::Error
