/*
 * Keeps a record for each thread with its last error code, an extra number and a chain of details,
 * newest first. SetLastInfoFormat builds a text and passes it to SetLastInfo, which has MakeDetail
 * add it to the chain and stores the resulting head in the record. The record owns its chain,
 * which is freed when another replaces it or when the record is destroyed. If no record can be
 * made, setters store nothing and getters return 0 or null.
 */
#include "core/System/Error/Error.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <new>
#include <utility>

#include "core/System/Memory/Memory.h"
#include "core/System/String/String.h"
#include "core/System/Thread/ThreadLocalStorage.h"

namespace Quillmar::Error {
namespace {

// Room for the fixed parts of a message line: 14 characters of labels and two int32 values of up
// to 11 characters each, 36 in all.
constexpr size_t kLineOverhead = 100;
constexpr size_t kFormattedTextSize = 1024;

constinit std::atomic<bool> g_detailsEnabled{true};
constinit ThreadLocalStorage::Key g_recordKey;

void DestroyRecord(void* value) {
  Record* record = static_cast<Record*>(value);
  FreeDetails(record->info);
  Memory::Free(record);
}

void* MakeRecord(void*) {
  void* block = QM_ALLOC(sizeof(Record), Memory::kZeroFill, "Error record");
  return block != nullptr ? new (block) Record : nullptr;
}

char* CopyText(const char* text) {
  const size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(QM_ALLOC(size, 0, "Error detail text"));
  if (copy != nullptr) {
    std::memcpy(copy, text, size);
  }
  return copy;
}

void FreeNode(Detail* node) {
  Memory::Free(node->message);
  Memory::Free(node->text);
  Memory::Free(node);
}

}  // namespace

Record* GetRecord() {
  return static_cast<Record*>(
      ThreadLocalStorage::GetOrCreate(&g_recordKey, &MakeRecord, nullptr, &DestroyRecord));
}

Record* SetLast(int32_t code) {
  Record* record = GetRecord();
  if (record != nullptr) {
    record->lastError = code;
  }
  return record;
}

int32_t GetLast() {
  Record* record = GetRecord();
  // A missing record reads as 0, which a caller can't tell from a stored 0.
  return record != nullptr ? record->lastError : 0;
}

int32_t GetLastExtra() {
  Record* record = GetRecord();
  return record != nullptr ? record->extra : 0;
}

void SetLastExtra(int32_t value) {
  if (Record* record = GetRecord(); record != nullptr) {
    record->extra = value;
  }
}

Detail* GetLastInfo() {
  Record* record = GetRecord();
  return record != nullptr ? record->info : nullptr;
}

// Takes ownership of the object in every case, so without a record it is freed here.
void SetLastInfoObject(Detail* object) {
  Record* record = GetRecord();
  if (record == nullptr) {
    if (object != nullptr) {
      FreeDetails(object);
    }
    return;
  }
  Detail* previous = std::exchange(record->info, object);
  // SetLastInfo usually passes back the head already stored, because MakeDetail keeps its address.
  // Freeing it then would leave the record pointing at released memory.
  if (previous != object) {
    FreeDetails(previous);
  }
}

Detail* MakeDetail(Detail* head, int32_t code, const char* text, int32_t number) {
  if (!g_detailsEnabled.load(std::memory_order_relaxed)) {
    return nullptr;
  }
  if (text == nullptr) {
    text = "";
  }
  const int32_t depth = head != nullptr ? head->depth + 1 : 0;
  const char* older = head != nullptr && head->message != nullptr ? head->message : "";
  const size_t scratchSize = std::min<size_t>(
      std::strlen(text) + 1 + std::strlen(older) + kLineOverhead, kMaxDetailMessage);
  char* message = static_cast<char*>(QM_ALLOC(scratchSize, 0, "Error detail message"));
  if (message != nullptr) {
    // The older message is nested below the new line, so the head's message tells the whole story:
    // "a" with code 3, then "b" with code 5, gives "[1] err=5 text=b\n[0] err=3 text=a\n".
    String::Format(message, scratchSize, "[%d] err=%d text=%s\n%s", depth, code, text, older);
  }
  Detail* node = static_cast<Detail*>(QM_ALLOC(sizeof(Detail), Memory::kZeroFill, "Error detail"));
  if (node == nullptr) {
    Memory::Free(message);
    // Out of memory: the existing chain is returned unchanged and only the new detail is lost.
    return head;
  }
  new (node) Detail;
  node->depth = depth;
  node->message = message;
  node->text = CopyText(text);
  node->code = code;
  node->number = number;
  if (head == nullptr) {
    return node;
  }
  // The head keeps its address: it takes the new contents and the new node the old ones.
  std::swap(*head, *node);
  head->next = node;

  // Depth starts at 0, so a head at depth N has N older nodes behind it. With a limit of 3, the
  // fourth detail has depth 3 and the oldest of four nodes is freed. Depth itself keeps counting
  // up.
  if (head->depth >= kMaxDetailNodes) {
    Detail* beforeLast = head;
    while (beforeLast->next != nullptr && beforeLast->next->next != nullptr) {
      beforeLast = beforeLast->next;
    }
    if (beforeLast->next != nullptr) {
      FreeNode(beforeLast->next);
      beforeLast->next = nullptr;
    }
  }
  return head;
}

void FreeDetails(Detail* head) {
  while (head != nullptr) {
    Detail* next = head->next;
    FreeNode(head);
    head = next;
  }
}

// Both code and number must match; the newest match wins. The result still belongs to the chain.
const Detail* FindDetail(const Detail* head, int32_t code, int32_t number) {
  for (; head != nullptr; head = head->next) {
    if (head->code == code && head->number == number) {
      return head;
    }
  }
  return nullptr;
}

void SetLastInfo(int32_t code, const char* text, int32_t number) {
  if (!g_detailsEnabled.load(std::memory_order_relaxed)) {
    return;
  }
  Record* record = GetRecord();
  if (record == nullptr) {
    return;
  }
  Detail* head = MakeDetail(record->info, code, text != nullptr ? text : "", number);
  // Null means that no detail was made; storing it would free the details the record already has.
  if (head != nullptr) {
    SetLastInfoObject(head);
  }
}

void SetLastInfoFormat(int32_t code, int32_t number, const char* format, ...) {
  char text[kFormattedTextSize];
  va_list args;
  va_start(args, format);
  String::VFormat(text, sizeof(text), format, args);
  va_end(args);
  SetLastInfo(code, text, number);
}

void EnableDetails(bool on) {
  // Affects all threads, but only new details: chains already stored stay readable. Relaxed order
  // is enough because the flag publishes no other data.
  g_detailsEnabled.store(on, std::memory_order_relaxed);
}

bool DetailsEnabled() {
  return g_detailsEnabled.load(std::memory_order_relaxed);
}

}  // namespace Quillmar::Error
