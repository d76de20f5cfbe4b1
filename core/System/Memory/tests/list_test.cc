// Searches over singly linked lists of records by the keys in their words 4 and 5.
#include "core/System/Memory/List.h"

#include <gtest/gtest.h>

#include <vector>

namespace Quillmar {
namespace {

// Links four nodes into a list whose keys repeat and swap places between the two words, so that a
// search confusing word 4 with word 5 gives a different result. GoogleTest constructs the fixture
// anew for each test.
class ListTest : public ::testing::Test {
 protected:
  // Nodes as (word 4, word 5): (1, 2), (3, 1), (2, 1), (1, 2).
  ListTest() {
    const uintptr_t keys[][2] = {{1, 2}, {3, 1}, {2, 1}, {1, 2}};
    for (size_t i = 0; i < 4; ++i) {
      // Each node points at its array neighbour and the last at null, so list order equals index
      // order.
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
  EXPECT_TRUE(Util::List::CollectMatching(m_nodes, 1, &found));
  // The key 1 sits in word 4 of nodes 0 and 3 and in word 5 of nodes 1 and 2.
  EXPECT_EQ(found.size(), 4u) << "word 4 or word 5, in list order";
  EXPECT_EQ(found[1], &m_nodes[1]);
  EXPECT_TRUE(Util::List::Contains(m_nodes, 2));
  EXPECT_FALSE(Util::List::Contains(m_nodes, 9));
  EXPECT_FALSE(Util::List::Contains(nullptr, 1));
}

TEST_F(ListTest, PairKeysAreWordFiveThenWordFour) {
  std::vector<Util::ListNode*> found;
  EXPECT_TRUE(Util::List::CollectMatchingPair(m_nodes, 2, 1, &found));
  EXPECT_EQ(found, (std::vector<Util::ListNode*>{&m_nodes[0], &m_nodes[3]}));
  EXPECT_TRUE(Util::List::ContainsPair(m_nodes, 1, 3));
  // This would need a node with 3 in word 5 and 1 in word 4; node 1 holds them the other way
  // round.
  EXPECT_FALSE(Util::List::ContainsPair(m_nodes, 3, 1)) << "the order of the keys matters";

  std::vector<Util::ListNode*> visited;
  auto collect = [](Util::ListNode* node, void* context) {
    static_cast<std::vector<Util::ListNode*>*>(context)->push_back(node);
  };
  EXPECT_TRUE(Util::List::ForEachMatchingPair(m_nodes, 1, 2, collect, &visited));
  EXPECT_EQ(visited, std::vector<Util::ListNode*>{&m_nodes[2]});
  // With no callback to run, the answer still tells whether a node matched.
  EXPECT_TRUE(Util::List::ForEachMatchingPair(m_nodes, 1, 2, nullptr, nullptr));
  EXPECT_FALSE(Util::List::ForEachMatchingPair(m_nodes, 7, 7, collect, &visited));
}

}  // namespace
}  // namespace Quillmar
