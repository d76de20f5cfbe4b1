#include "core/System/File/FileStack.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "core/System/Using/GlobalUse.h"

namespace Quillmar::File {

// ---- Layer and StackRef ----

Layer::Layer(const OperationTable* table) : m_table(table), m_next(new StackRef()) {
  for (int i = 0; i < kSlotCount; ++i) m_slots[i] = table->slots[i];
}

Layer::~Layer() {
  delete m_next;
}

StackRef& Layer::Next() {
  return *m_next;
}

void StackRef::Assign(Layer* node) {
  if (node == m_node) return;
  if (node != nullptr) Quillmar::Lock::AtomicIncrement(node->m_references);
  Layer* old = m_node;
  m_node = node;
  ReleaseLayer(old);
}

void StackRef::Reset() {
  Layer* old = m_node;
  m_node = nullptr;
  ReleaseLayer(old);
}

StackRef& StackRef::operator=(StackRef&& other) noexcept {
  if (this != &other) {
    Layer* old = m_node;
    m_node = other.m_node;
    other.m_node = nullptr;
    ReleaseLayer(old);
  }
  return *this;
}

Layer* NewLayer(const OperationTable* table) {
  return new Layer(table);
}

void ReleaseLayer(Layer* node) {
  // Walks down instead of recursing, so a tall stack falls without deep recursion.
  while (node != nullptr && Quillmar::Lock::AtomicDecrement(node->m_references) == 0) {
    Layer* below = node->m_next->m_node;
    node->m_next->m_node = nullptr;
    delete node;
    node = below;
  }
}

// ---- Dispatch ----

// The caller's holder keeps the top alive for the whole call and every node keeps the one below
// it, so the walk needs no references of its own.
bool Dispatch(const StackRef& stack, Request* request) {
  for (const StackRef* at = &stack; at->Get() != nullptr; at = &at->Get()->Next()) {
    if (Operation fn = at->Get()->Slot(request->op)) return fn(*at, request);
  }
  return false;
}

bool Forward(const StackRef& layer, Request* request) {
  if (!layer) return false;
  return Dispatch(layer->Next(), request);
}

// ---- The default stack ----

// Gives the cell's node pointer atomic access: GetStack reads it on any thread while the lazy
// node is replaced by the real stack.
class DefaultStackAccess {
 public:
  static Layer* Load(StackRef& ref) {
    return std::atomic_ref<Layer*>(ref.m_node).load(std::memory_order_acquire);
  }
  // Moves the reference `value` holds into the cell and releases the cell's previous node.
  static void Install(StackRef& cell, StackRef&& value) {
    Layer* node = std::exchange(value.m_node, nullptr);
    ReleaseLayer(std::atomic_ref<Layer*>(cell.m_node).exchange(node, std::memory_order_acq_rel));
  }
};

namespace {

std::atomic<StackRef*> g_cell{nullptr};
// Bumped whenever the default cell changes, so each thread's cached copy knows it is stale.
std::atomic<uint64_t> g_generation{1};

// Each thread keeps a counted copy of the default stack and refreshes it only when the cell
// changed and no call of that thread is in flight, so a call costs no atomic add in the common
// case and a nested call never frees what an outer one still walks.
struct ThreadStack {
  ~ThreadStack();
  uint64_t generation = 0;
  int depth = 0;
  StackRef stack;
};
thread_local ThreadStack t_stack;
// Set once the thread's copy is destroyed (at the thread's end, and for the main thread at exit
// before the modules' static data go): later calls of that thread, such as a log closing its
// files at exit, dispatch on a counted copy of their own. Trivial, so it outlives t_stack.
thread_local bool t_stackGone = false;

ThreadStack::~ThreadStack() {
  t_stackGone = true;
}

void Changed() {
  g_generation.fetch_add(1, std::memory_order_acq_rel);
}
std::mutex g_lazyMutex;  // serialises the build of the real stack by concurrent first calls
std::atomic<const OperationTable*> g_streamingTable{nullptr};

constexpr OperationTable MakeUniformTable(Operation fn) {
  OperationTable table{};
  for (auto& slot : table.slots) slot = fn;
  return table;
}

bool NullOperation(const StackRef&, Request*) {
  return false;
}

// The lazy node is never freed: a thread that read the cell's pointer to it just before the
// real stack replaced it may still take its reference safely.
Layer* LazyNode() {
  static StackRef* permanent = new StackRef(NewLayer(&FileStack_Lazy));
  return permanent->Get();
}

}  // namespace

constinit const OperationTable FileStack_Null = MakeUniformTable(&NullOperation);
constinit const OperationTable FileStack_Lazy = MakeUniformTable(&LazyInit);

StackRef& GetStackCell() {
  StackRef* cell = g_cell.load(std::memory_order_acquire);
  if (cell != nullptr) return *cell;
  auto* fresh = new StackRef(LazyNode());
  StackRef* expected = nullptr;
  if (g_cell.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return *fresh;
  delete fresh;
  return *expected;
}

void GetStack(StackRef& out) {
  StackRef& cell = GetStackCell();
  out.Assign(DefaultStackAccess::Load(cell));
}

bool LazyInit(const StackRef& layer, Request* request) {
  {
    std::lock_guard<std::mutex> guard(g_lazyMutex);
    StackRef& cell = GetStackCell();
    // The lazy node is normally the top; a layer pushed before the first call sits above it.
    StackRef* holder = &cell;
    while (holder->Get() != nullptr && holder->Get()->Table() != &FileStack_Lazy) {
      holder = &holder->Get()->Next();
    }
    if (holder->Get() != nullptr) {
      StackRef stack;
      stack.Assign(NewLayer(&FileStack_Null));
      PushLayer(stack, &FileStack_Posix);
      if (holder == &cell)
        DefaultStackAccess::Install(cell, std::move(stack));
      else
        *holder = std::move(stack);
      Changed();
    }
  }
  StackRef stack;
  GetStack(stack);
  return Dispatch(stack, request);
}

void DestroyDefaultStack() {
  StackRef* cell = g_cell.exchange(nullptr, std::memory_order_acq_rel);
  Changed();
  delete cell;
}

bool DispatchOnDefault(Request* request) {
  if (t_stackGone) {
    StackRef stack;
    GetStack(stack);
    return Dispatch(stack, request);
  }
  ThreadStack& mine = t_stack;
  const uint64_t generation = g_generation.load(std::memory_order_acquire);
  if (mine.generation != generation && mine.depth == 0) {
    GetStack(mine.stack);
    mine.generation = generation;
  }
  if (mine.generation != generation) {
    // A nested call after the stack changed: a counted copy of its own.
    StackRef stack;
    GetStack(stack);
    return Dispatch(stack, request);
  }
  ++mine.depth;
  const bool ok = Dispatch(mine.stack, request);
  --mine.depth;
  return ok;
}

void ShutdownFileSystem() {
  if (g_cell.load(std::memory_order_acquire) != nullptr) {
    StackRef stack;
    GetStack(stack);
    // A stack that was never used holds only the lazy node: nothing to shut down.
    if (stack && stack->Table() != &FileStack_Lazy) {
      Request request;
      request.op = kOpShutdown;
      Dispatch(stack, &request);
    }
  }
  DestroyDefaultStack();
}

// ---- Pushing, popping, finding ----

void PushLayer(StackRef& stack, const OperationTable* table) {
  StackRef node(NewLayer(table));
  node->Next() = stack;
  stack = node;
}

void PushLayerOnDefault(const OperationTable* table) {
  PushLayer(GetStackCell(), table);
  Changed();
}

bool PopLayerIf(StackRef& stack, const OperationTable* table) {
  if (!stack || stack->Table() != table) return false;
  StackRef below = stack->Next();
  stack = below;
  return true;
}

bool PopLayer(const OperationTable* table) {
  if (!PopLayerIf(GetStackCell(), table)) return false;
  Changed();
  return true;
}

void FindLayer(StackRef& out, const StackRef& stack, const OperationTable* table) {
  for (Layer* node = stack.Get(); node != nullptr; node = node->Next().Get()) {
    if (node->Table() == table) {
      out.Assign(node);
      return;
    }
  }
  out.Reset();
}

void FindLayerOnDefault(StackRef& out, const OperationTable* table) {
  StackRef stack;
  GetStack(stack);
  FindLayer(out, stack, table);
}

void SetStreamingTable(const OperationTable* table) {
  g_streamingTable.store(table, std::memory_order_release);
}

const OperationTable* GetStreamingTable() {
  return g_streamingTable.load(std::memory_order_acquire);
}

void GetStackBelowStreaming(StackRef& out) {
  GetStack(out);
  const OperationTable* streaming = GetStreamingTable();
  if (streaming == nullptr) return;
  StackRef found;
  FindLayer(found, out, streaming);
  if (found) out = found->Next();
}

void PushStreamingLayer() {
  if (const OperationTable* table = GetStreamingTable()) PushLayerOnDefault(table);
}

bool PopStreamingLayer() {
  const OperationTable* table = GetStreamingTable();
  if (table == nullptr || !PopLayer(table)) return false;
  StackRef alone(NewLayer(table));
  Request request;
  request.op = kOpShutdown;
  Dispatch(alone, &request);
  return true;
}

// ---- Rarely used stack surgery ----

void ReplaceLayer(const OperationTable* oldTable, const OperationTable* newTable) {
  StackRef stack;
  GetStack(stack);
  for (Layer* node = stack.Get(); node != nullptr; node = node->Next().Get()) {
    for (int i = 0; i < kSlotCount; ++i) {
      uint32_t op = static_cast<uint32_t>(i) * 4;
      if (oldTable->slots[i] != nullptr && node->Slot(op) == oldTable->slots[i]) {
        node->SetSlot(op, newTable->slots[i]);
      }
    }
    if (node->Table() == oldTable) node->Relabel(newTable);
  }
}

void FillFromBelow(StackRef& stack) {
  for (Layer* node = stack.Get(); node != nullptr; node = node->Next().Get()) {
    Layer* below = node->Next().Get();
    if (below == nullptr) break;
    for (int i = 0; i < kSlotCount; ++i) {
      uint32_t op = static_cast<uint32_t>(i) * 4;
      if (node->Slot(op) == nullptr) node->SetSlot(op, below->Slot(op));
    }
  }
}

void CloneStack(const StackRef& stack, StackRef& out) {
  // Collect the tables top-down, then rebuild bottom-up.
  const OperationTable* tables[256];
  int count = 0;
  for (Layer* node = stack.Get(); node != nullptr && count < 256; node = node->Next().Get()) {
    tables[count++] = node->Table();
  }
  StackRef fresh;
  for (int i = count - 1; i >= 0; --i) PushLayer(fresh, tables[i]);
  out = std::move(fresh);
}

void ExchangeDefaultStack(StackRef& stack) {
  StackRef& cell = GetStackCell();
  StackRef incoming = stack;
  if (!incoming) incoming.Assign(LazyNode());
  stack = cell;
  cell = incoming;
  Changed();
}

namespace {

// The file module's entry in the global use registry: at exit the stack is torn down once every
// module that uses the file interface has gone down.
struct Registration {
  Registration() {
    Using::GlobalUse::SetShutdown(&handle, "Quillmar::File", &ShutdownFileSystem);
    Using::GlobalUse::AddDependency("Quillmar::File", "Quillmar::Memory");
    Using::GlobalUse::AddDependency("Quillmar::File", "Quillmar::ThreadLocalStorage");
  }
  Using::UseHandle handle;
};
Registration g_registration;

}  // namespace

}  // namespace Quillmar::File
