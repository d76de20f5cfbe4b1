#include "archive/Packages/Kavex/internal/IOStack.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "core/System/Lock/Mutex.h"

namespace System_Kavex {

namespace {

// Layers installed by other parts of the library, by flag.
struct ExternalLayers {
  std::atomic<const IOLayerNode*> archiveFile{nullptr};
  std::atomic<const IOLayerNode*> memoryFile{nullptr};
  std::atomic<const IOLayerNode*> delta{nullptr};
  std::atomic<const IOLayerNode*> patch{nullptr};
  std::atomic<const IOLayerNode*> rawMd5{nullptr};
};
ExternalLayers g_external;

// One built stack: its nodes, top first, in one allocation.
struct StackEntry {
  uint32_t flags = 0;
  std::vector<IOLayerNode> nodes;
  std::atomic<StackEntry*> next{nullptr};
  const IOLayerNode* Top() const { return &nodes.front(); }
};

std::atomic<StackEntry*> g_head{nullptr};
std::atomic<uint32_t> g_count{0};
Quillmar::Lock::RecursiveMutex& ListMutex() {
  static auto* mutex = new Quillmar::Lock::RecursiveMutex;
  return *mutex;
}

const IOLayerNode* Find(uint32_t flags) {
  for (StackEntry* e = g_head.load(std::memory_order_acquire); e != nullptr;
       e = e->next.load(std::memory_order_acquire)) {
    if (e->flags == flags) return e->Top();
  }
  return nullptr;
}

// Pushes a layer: a copy of its table becomes the new top with the flags of all below ORed in.
// Each node keeps its own slots: a request that a layer does not implement goes on to the next
// node below that does (Dispatch), so a layer's request of any operation, not only its own,
// reaches the layers below it in stack order.
void Push(std::vector<IOLayerNode>& nodes, const IOLayerNode& table) {
  IOLayerNode top = table;
  top.flags = table.flags | nodes.front().flags;
  nodes.insert(nodes.begin(), top);
}

void PushExternal(std::vector<IOLayerNode>& nodes, const std::atomic<const IOLayerNode*>& table) {
  const IOLayerNode* t = table.load();
  if (t != nullptr) Push(nodes, *t);
}

std::unique_ptr<StackEntry> Build(uint32_t flags) {
  auto entry = std::make_unique<StackEntry>();
  entry->flags = flags;
  std::vector<IOLayerNode>& nodes = entry->nodes;
  nodes.push_back(NullLayer());
  if ((flags & kLayerArchiveFile) != 0) {
    const IOLayerNode* external = g_external.archiveFile.load();
    Push(nodes, external != nullptr ? *external : ArchiveFileLayer());
  } else if ((flags & kLayerMemoryFile) != 0) {
    PushExternal(nodes, g_external.memoryFile);
  } else if ((flags & kLayerCoreFile) != 0) {
    Push(nodes, CoreFileLayer());
  }
  if ((flags & kLayerNoBaseOffset) == 0) Push(nodes, BaseOffsetLayer());
  if ((flags & kLayerDelta) != 0) PushExternal(nodes, g_external.delta);
  if ((flags & kLayerDigest) != 0) Push(nodes, DigestLayer());
  if ((flags & kLayerEmpty) != 0) Push(nodes, EmptyLayer());
  if ((flags & kLayerCipher) != 0) Push(nodes, CipherLayer());
  if ((flags & kLayerVerifiedWrite) != 0) {
    Push(nodes, VerifiedWriteLayer());
    Push(nodes, AlignUnitLayer());
  }
  if ((flags & kLayerPatch) != 0) PushExternal(nodes, g_external.patch);
  if ((flags & kLayerRawMd5) != 0) PushExternal(nodes, g_external.rawMd5);
  if ((flags & kLayerLock) != 0) Push(nodes, LockLayer());
  // Link the nodes now that the vector no longer moves.
  for (size_t k = 0; k + 1 < nodes.size(); ++k) nodes[k].next = &nodes[k + 1];
  nodes.back().next = nullptr;
  return entry;
}

}  // namespace

bool Dispatch(const IOLayerNode* node, IORequest* request) {
  if (node == nullptr || request->code < kIOOpen || request->code > kIOPhysicalSpan ||
      (request->code & 3) != 0) {
    return false;
  }
  const uint32_t slot = SlotOf(request->code);
  while (node != nullptr && node->slots[slot] == nullptr) node = node->next;
  // Only past the null layer, which implements everything and passes nothing on.
  if (node == nullptr) return request->code == kIOPhysicalSpan;
  return node->slots[slot](node, request);
}

bool DispatchRecord(Quillmar::Kavex::FileRecord* record, IORequest* request) {
  if (record == nullptr || record->stack == nullptr) return false;
  request->record = record;
  return Dispatch(record->stack, request);
}

IOStackManager& IOStackManager::Get() {
  // Kept for the life of the process: stacks are shared by records that may outlive any owner.
  static IOStackManager* manager = new IOStackManager;
  return *manager;
}

const IOLayerNode* IOStackManager::GetStack(uint32_t flags) {
  if (const IOLayerNode* found = Find(flags)) return found;
  std::unique_ptr<StackEntry> built = Build(flags);  // without the mutex
  std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(ListMutex());
  if (const IOLayerNode* found = Find(flags)) return found;  // another thread was first
  StackEntry* entry = built.release();
  std::atomic<StackEntry*>* tail = &g_head;
  while (StackEntry* e = tail->load(std::memory_order_acquire)) tail = &e->next;
  tail->store(entry, std::memory_order_release);
  g_count.fetch_add(1);
  return entry->Top();
}

uint32_t IOStackManager::StackCountForTesting() const {
  return g_count.load();
}

const IOLayerNode* GetIOStack(uint32_t flags) {
  return IOStackManager::Get().GetStack(flags);
}

void SetIOLayerTable(uint32_t flag, const IOLayerNode* table) {
  switch (flag) {
    case kLayerArchiveFile:
      g_external.archiveFile.store(table);
      break;
    case kLayerMemoryFile:
      g_external.memoryFile.store(table);
      break;
    case kLayerDelta:
      g_external.delta.store(table);
      break;
    case kLayerPatch:
      g_external.patch.store(table);
      break;
    case kLayerRawMd5:
      g_external.rawMd5.store(table);
      break;
    default:
      break;
  }
}

}  // namespace System_Kavex
