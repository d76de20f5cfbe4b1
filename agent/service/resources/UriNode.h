// The node of the resource tree: what every path of the Vedev's local interface leads to.
//
// A UriNode knows the database keys under which it is registered, counts the references held to
// it and declares one virtual operation per HTTP verb. Its keys:
//   own key     the node's name: the last component of the key it was made for, later of each
//               new full key ("/update" gives "update");
//   full key    its primary database key: the first key it is registered under, displaced by a
//               persistent key when the full key is not persistent; until it is registered it is
//               computed as "/" + own key. A node whose full key is persistent is written to
//               agent.db;
//   parent key  the parent of the full key, computed on demand;
//   registrations  every database key it is registered under.
//
// Ownership: nodes are held through Scoped<UriNode>. Every database key of a node holds two
// references (the registry's pointer and one for the node's record of the key). When the last
// reference goes, Release cancels the node and hands it to the resource garbage collector, whose
// thread deletes it outside every lock of the releaser; without a running collector it is
// deleted at once on the releasing thread.
//
// Threads: any thread may call any operation. Two locks:
//   the node lock (recursive) serialises OnInserted and OnRemoved, which run OnRegistered and
//     OnUnregistered while holding it, so a node lock may be held while the database is asked
//     for something (a composite moving its children);
//   the key lock (a leaf, never held while calling out) guards the keys and the registration
//     set, so readers such as a database save never wait behind a node that is moving.
// The database calls into a node under its change lock but never under its registry lock, and
// a composite releases its child lock before it asks the database for anything.
//
// Saved text: a node reports the first change of what a save writes of it from its own members
// (its full key's flag, its registrations, a composite's child names) after each save that read
// it, so that a save copies the text the save before wrote of every node that reported nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "agent/service/base/Scoped.h"
#include "agent/service/base/Uri.h"
#include "agent/service/request/AgentRequest.h"
#include "core/System/Lock/Mutex.h"
#include "shared/Json/Elements.h"

namespace Vedev {

// What a verb's decision handler learns of its caller.
struct RequestContext {
  ClientToken caller;                  // all zero for a deletion without a request
  const json::Object* body = nullptr;  // the parsed POST body; none for GET and DELETE
  // The request's header lines ("name: value\n" each), as the transport gave them; "" for a
  // deletion without a request. Outside input.
  const char* headerText = "";

  // The body, or an empty object when there is none.
  const json::Object& BodyOrEmpty() const;
};

// What a decision handler fills: a status (404 until set) and the object of the answer.
struct ResourceResult {
  int32_t status = 404;
  std::unique_ptr<json::Object> body = std::make_unique<json::Object>();
};

class UriNode {
 public:
  // Reference count 0, not registered, own key := key.LastComponent(); the full key, until the
  // node is registered, is "/" + own key with the key's persistent flag.
  explicit UriNode(const Uri& key);
  virtual ~UriNode();
  UriNode(const UriNode&) = delete;
  UriNode& operator=(const UriNode&) = delete;

  // ---- Counting ----
  void AddRef();
  // Drops a reference. At zero: Cancel(false), then the node goes to the garbage collector
  // ("Queue '<type>' Resource for delete"), or, without a running collector, is deleted at once
  // ("Delete '<type>' Resource"). The caller must not touch the node after its last release.
  void Release();
  int32_t RefCount() const { return m_refCount.load(std::memory_order_relaxed); }

  // ---- Keys ----
  Uri GetFullUri();
  Uri GetParentUri();
  Uri GetOwnUri();
  // Whether the node is registered under at least one database key.
  bool IsRegistered();
  // A copy of the registration set, in key order.
  std::set<Uri> GetRegistrations();
  // Calls read(full key, registration set) under the key lock, for a reader that needs both at
  // once and no copy (a save). `read` must not call the node.
  template <class Read>
  void ReadKeys(Read&& read) {
    std::lock_guard<std::mutex> lock(m_keysMutex);
    read(FullKeyLocked(), static_cast<const std::set<Uri>&>(m_registrations));
  }

  // Called by the database after it registered or unregistered the node under `key`; the caller
  // holds a reference of its own across each call. A node's first key becomes its full key, and
  // a persistent key displaces a non-persistent full key. Removing the full key while others
  // remain moves it (when `rehome`) to the first remaining persistent key, else the first one.
  void OnInserted(const Uri& key);
  void OnRemoved(const Uri& key, bool rehome);
  // Makes `key` the full key; OnRegistered(key) runs first, while the old key is still in place.
  void SetPrimaryKey(const Uri& key);
  // Removes the node from the database under every key it is registered under.
  void UnregisterAll();

  // ---- Hooks of registration ----
  virtual void OnRegistered(const Uri& newFullKey) {}
  // Called once when the node has lost its last key.
  virtual void OnUnregistered() {}

  // ---- Verbs (the router calls these; the transport owns both records) ----
  virtual void Get(const Request& request, Response& response) = 0;
  virtual void Patch(const Request& request, Response& response) = 0;
  virtual void Put(const Request& request, Response& response) = 0;
  virtual void Post(const Request& request, Response& response) = 0;
  // Either record may be null (a deletion by the Vedev itself). Answers whether it was deleted.
  virtual bool Delete(const Request* request, Response* response) = 0;

  // Called with false just before the node is deleted, with true when the Vedev shuts down.
  virtual void Cancel(bool shuttingDown) {}
  // Adds the node's stored state to `object` (what agent.db keeps of it).
  virtual void WriteJson(json::Object& object) = 0;
  // Appends json::Writer's text of that state as a value `depth` levels deep, for a node that
  // can write it without building WriteJson's object first (a save of many nodes); false, with
  // nothing appended, when the caller must build it with WriteJson (the default). A node that
  // writes it here reports every change of that text (NoteChange): until it reports one, a save
  // copies the text the last save wrote instead of asking again.
  virtual bool AppendStoredText(std::string& text, uint32_t depth) { return false; }
  // The type word under which agent.db stores the node and by which it is made again.
  virtual const char* GetType() const { return "default"; }

  // ---- Saved text ----
  // Moves the nodes that reported a change since the last call into `nodes` (the process's
  // list, emptied). A node is listed once until ClearChange; a listed node may be gone since,
  // so the list's pointers are compared, never followed.
  static void TakeChangedNodes(std::vector<const UriNode*>& nodes);
  // Called by a save before it reads what it writes of the node: the next change is reported.
  void ClearChange() { m_changed.store(false, std::memory_order_seq_cst); }

 protected:
  // Reports a change of the keys or of the stored state's own members (once until the next
  // ClearChange); called after the change, with the lock that guards what changed still held.
  void NoteChange();

 private:
  // The full key, computed first when the node has none yet. Key lock held.
  const Uri& FullKeyLocked();

  std::atomic<int32_t> m_refCount{0};
  std::atomic<bool> m_changed{false};  // reported since the last ClearChange
  Quillmar::Lock::RecursiveMutex m_lock;  // held by OnInserted and OnRemoved

  std::mutex m_keysMutex;
  bool m_fullKnown = false;     // guarded by m_keysMutex
  bool m_parentKnown = false;   // guarded by m_keysMutex
  Uri m_parent;                 // guarded by m_keysMutex
  Uri m_own;                    // guarded by m_keysMutex
  Uri m_full;                   // guarded by m_keysMutex
  std::set<Uri> m_registrations;  // guarded by m_keysMutex
};

}  // namespace Vedev
