/*
 * Searches a linked list by the keys in its nodes. Every public function goes through Walk, giving
 * it a test for the node and an action for each match. The action's answer decides whether the
 * walk goes on, so the Contains functions stop at the first match while the others visit the whole
 * list.
 */
#include "core/System/Memory/List.h"

namespace Quillmar::Util::List {
namespace {

bool HasKey(const ListNode* node, uintptr_t value) {
  return node->key4 == value || node->key5 == value;
}

bool HasPair(const ListNode* node, uintptr_t value5, uintptr_t value4) {
  return node->key5 == value5 && node->key4 == value4;
}

// Calls `visit` for every node that `matches`; answers whether any did.
template <class Node, class Matches, class Visit>
bool Walk(Node* first, Matches matches, Visit visit) {
  bool any = false;
  for (Node* node = first; node != nullptr; node = node->next) {
    if (matches(node)) {
      any = true;
      // `any` is already set here, so stopping early still reports the match.
      if (!visit(node)) break;
    }
  }
  return any;
}

}  // namespace

bool Contains(const ListNode* first, uintptr_t value) {
  return Walk(
      first, [&](const ListNode* n) { return HasKey(n, value); },
      [](const ListNode*) { return false; });
}

// Appends without clearing `out`, so results of several searches can be gathered in one vector.
bool CollectMatching(ListNode* first, uintptr_t value, std::vector<ListNode*>* out) {
  return Walk(
      first, [&](ListNode* n) { return HasKey(n, value); },
      [&](ListNode* n) { return out->push_back(n), true; });
}

bool CollectMatchingPair(ListNode* first, uintptr_t value5, uintptr_t value4,
                         std::vector<ListNode*>* out) {
  return Walk(
      first, [&](ListNode* n) { return HasPair(n, value5, value4); },
      [&](ListNode* n) { return out->push_back(n), true; });
}

// The order of the values matters: a node with key4 = 7 and key5 = 3 matches (3, 7) but not (7,
// 3).
bool ContainsPair(const ListNode* first, uintptr_t value5, uintptr_t value4) {
  return Walk(
      first, [&](const ListNode* n) { return HasPair(n, value5, value4); },
      [](const ListNode*) { return false; });
}

bool ForEachMatchingPair(ListNode* first, uintptr_t value5, uintptr_t value4,
                         void (*callback)(ListNode* node, void* context), void* context) {
  return Walk(
      first, [&](ListNode* n) { return HasPair(n, value5, value4); },
      [&](ListNode* n) {
        // Walk reads node->next after this call, so the callback must not free the node.
        if (callback != nullptr) callback(n, context);
        return true;
      });
}

}  // namespace Quillmar::Util::List
