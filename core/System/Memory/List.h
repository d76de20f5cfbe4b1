#pragma once

// Searches over singly linked lists of records whose first word links to the
// next record and whose words 4 and 5 (counted from 0) hold keys. The lists
// belong to the caller; nothing is locked or changed.

#include <cstdint>
#include <vector>

namespace Quillmar::Util {

struct ListNode {
  ListNode* next;
  uintptr_t word1;
  uintptr_t word2;
  uintptr_t word3;
  uintptr_t key4;
  uintptr_t key5;
};

namespace List {

// Whether a node has `value` in word 4 or in word 5.
bool Contains(const ListNode* first, uintptr_t value);

// Appends every node that has `value` in word 4 or word 5, in list order, and
// answers whether any did.
bool CollectMatching(ListNode* first, uintptr_t value, std::vector<ListNode*>* out);

// The same for nodes whose word 5 equals `value5` and word 4 equals `value4`.
bool CollectMatchingPair(ListNode* first, uintptr_t value5, uintptr_t value4,
                         std::vector<ListNode*>* out);
bool ContainsPair(const ListNode* first, uintptr_t value5, uintptr_t value4);

// Calls `callback` (when not null) with (node, context) for every node whose
// word 5 equals `value5` and word 4 `value4`; answers whether any matched.
bool ForEachMatchingPair(ListNode* first, uintptr_t value5, uintptr_t value4,
                         void (*callback)(ListNode* node, void* context), void* context);

}  // namespace List
}  // namespace Quillmar::Util
