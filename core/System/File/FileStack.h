// The stack of file-system layers behind the file interface.
//
// A layer is a table of 32 operation slots. A call is packed into one Request and handed to the
// topmost layer that fills the slot of its operation; that layer answers it, changes it and
// passes it on (Forward), or lets it fall through by leaving the slot empty. The process-wide
// default stack is built on the first file call: the plain layer over a null layer that answers
// everything with false. The streaming layer is pushed above it while streaming runs.
//
// Threads: Dispatch may run on any number of threads at once; every call works on its own
// counted copy of the stack. Pushing, popping and exchanging layers of the default stack take no
// lock: do them at start-up and shutdown, while no other thread changes the stack. A layer popped
// while calls run stays alive until they end.
#pragma once

#include <cstdint>

#include "core/System/File/FileTypes.h"
#include "core/System/Lock/Atomic.h"

namespace Quillmar::File {

class StackRef;
class Layer;

// A new node of the table: count 0, nothing below, the table's slots copied. The first holder
// that takes it (StackRef::Assign) owns it.
Layer* NewLayer(const struct OperationTable* table);
// Drops one reference to the node; the last frees it, dropping its reference to the layer below
// in turn. Holders call it; a node held by a StackRef is released through that holder.
void ReleaseLayer(Layer* node);

// One operation slot: answers true on success.
using Operation = bool (*)(const StackRef& layer, Request* request);

// A layer's static table of slots, in the order of the operation codes; null = not handled.
// Its address is the layer's identity: pushing, popping and finding compare it.
struct OperationTable {
  Operation slots[kSlotCount];
};

// One node of a stack: a copy of its table's slots, the table it came from, a counted reference
// to the layer below and its own reference count (atomic). Made with count 0; freed when the last
// StackRef lets go of it, which lets go of the layer below in turn.
class Layer {
 public:
  explicit Layer(const OperationTable* table);
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  const OperationTable* Table() const { return m_table; }
  Operation Slot(uint32_t op) const { return op < kSlotCount * 4 ? m_slots[SlotOf(op)] : nullptr; }
  void SetSlot(uint32_t op, Operation fn) { m_slots[SlotOf(op)] = fn; }
  void Relabel(const OperationTable* table) { m_table = table; }
  StackRef& Next();
  int32_t References() const { return m_references.load(); }

 private:
  friend class StackRef;
  friend void ReleaseLayer(Layer* node);
  ~Layer();

  Operation m_slots[kSlotCount];
  const OperationTable* m_table;
  StackRef* m_next;  // owned; a holder of the layer below
  Quillmar::Lock::AtomicWord m_references{0};
};

// A holder of one counted reference to a node (null allowed). Assigning adds a reference to the
// new node first, then releases the old one; the node already held changes nothing.
class StackRef {
 public:
  StackRef() = default;
  explicit StackRef(Layer* node) { Assign(node); }
  StackRef(const StackRef& other) { Assign(other.m_node); }
  StackRef& operator=(const StackRef& other) {
    Assign(other.m_node);
    return *this;
  }
  StackRef(StackRef&& other) noexcept : m_node(other.m_node) { other.m_node = nullptr; }
  StackRef& operator=(StackRef&& other) noexcept;
  ~StackRef() { Reset(); }

  void Assign(Layer* node);
  void Reset();
  Layer* Get() const { return m_node; }
  Layer* operator->() const { return m_node; }
  explicit operator bool() const { return m_node != nullptr; }

 private:
  friend class DefaultStackAccess;
  friend void ReleaseLayer(Layer* node);
  Layer* m_node = nullptr;
};

// The plain layer over the operating system, the bottom null layer (every slot false, no error
// code) and the lazy table of a fresh default stack (every slot builds the real stack first).
extern const OperationTable FileStack_Posix;
extern const OperationTable FileStack_Null;
extern const OperationTable FileStack_Lazy;

// Hands the request to the topmost node of the holder that fills its slot. Answers false when no
// node does (the thread's error code is left as it was). The holder must not change during the
// call: dispatch on a counted copy (GetStack), never on the default cell itself.
bool Dispatch(const StackRef& stack, Request* request);
// What a layer calls to pass a request on: Dispatch from the layer below the one in the holder.
bool Forward(const StackRef& layer, Request* request);

// The slot of the lazy table: builds the null and plain layers, makes them the default stack and
// dispatches the request there.
bool LazyInit(const StackRef& layer, Request* request);

// A new node of the table above the holder's top; the holder then holds the new node.
void PushLayer(StackRef& stack, const OperationTable* table);
void PushLayerOnDefault(const OperationTable* table);
// When the holder's top was made from the table, the holder takes the layer below it and the
// answer is true; otherwise nothing changes and the answer is false. Only the top is looked at.
bool PopLayerIf(StackRef& stack, const OperationTable* table);
bool PopLayer(const OperationTable* table);
// The first node from the top made from the table, or null.
void FindLayer(StackRef& out, const StackRef& stack, const OperationTable* table);
void FindLayerOnDefault(StackRef& out, const OperationTable* table);

// The default stack's holder, created on first use with a lazy node.
StackRef& GetStackCell();
// A counted copy of the default stack's top.
void GetStack(StackRef& out);
// Dispatch on the default stack, as every call of the file interface does. The calling thread
// keeps its own counted copy of the stack and refreshes it when the stack changed, so a layer
// popped while calls run stays alive until those threads call again or end.
bool DispatchOnDefault(Request* request);
// The default stack, or the node right below the streaming layer when it is in the stack:
// operations sent there reach local files only.
void GetStackBelowStreaming(StackRef& out);
// The table of the streaming layer, registered by the streaming module when it starts; null
// until then. GetStackBelowStreaming and PopStreamingLayer look for it.
void SetStreamingTable(const OperationTable* table);
const OperationTable* GetStreamingTable();
void PushStreamingLayer();
// PopLayer of the streaming table; when it was on top, a fresh streaming node without a layer
// below is sent Shutdown, so only the streaming layer's own shutdown runs.
bool PopStreamingLayer();

// Sends Shutdown through the default stack, then drops it (DestroyDefaultStack). The next file
// call builds a fresh one. Registered as the shutdown of "Quillmar::File".
void ShutdownFileSystem();
void DestroyDefaultStack();

// In every node, each slot holding the old table's function for an operation becomes the new
// table's function for it, and nodes of the old table are relabelled with the new one.
void ReplaceLayer(const OperationTable* oldTable, const OperationTable* newTable);
// Fills each empty slot of every node with the slot of the node below it, from the top down.
void FillFromBelow(StackRef& stack);
// Fresh nodes of the same tables in the same order.
void CloneStack(const StackRef& stack, StackRef& out);
// Swaps the default stack with the holder's (an empty holder gives the default a lazy node).
void ExchangeDefaultStack(StackRef& stack);

}  // namespace Quillmar::File
