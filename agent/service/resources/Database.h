// The resource database: the Vedev's one registry from keys to tree nodes, and the reader and
// writer of agent.db.
//
// A node may be registered under several keys; the router looks every request path up here,
// composites register their children here. Every node whose full key is persistent is written
// to agent.db with its stored state and its persistent keys (format: DatabaseFormat.md), and at
// start-up the tree is made again from the file by type word.
//
// Saving writes the whole text beside the file ("agent.db.new"), flushes it to the disk and
// renames it over agent.db in one step, so agent.db always holds either the previous or the new
// complete state; a failed save is logged, leaves agent.db as it was and is tried again by the
// next flush. An "agent.db.old" left by an interrupted save of earlier versions is moved back
// when agent.db is missing, and removed by the next successful save otherwise. A file that is not
// JSON is moved aside to "agent.db.bad", logged, and the Vedev starts with an empty tree.
//
// Ownership: one instance per process, made by Open and gone after Shutdown; Instance() hands
// out counted references, so a caller's instance stays valid for its call even while another
// thread shuts the database down. The registry holds one reference per key to its node, the
// node one more for its record of the key. Resource classes of modules built later reach the
// database through DatabaseHooks, installed once before Open.
//
// Threads: every operation from any thread. Two recursive locks:
//   the registry lock guards the map; look-ups, saves and the router take only this one, and a
//     save holds it while it builds the JSON object (taking each composite's child lock), not
//     while it writes the file;
//   the change lock is held by Insert, Remove, Swap, Link and the load for the registry change
//     and the calls into the node that follow it (OnInserted, OnRemoved), which run after the
//     registry lock is released. Changes thus reach each node in the order the registry saw
//     them, and a node never keeps a key the registry has given to another node.
// Lock order: change lock, a node's lock, a composite's child lock, registry lock, a node's key
// lock. Saves run on the main loop thread (other threads RequestFlush), the last at shutdown.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "agent/service/base/Scoped.h"
#include "agent/service/base/Uri.h"
#include "agent/service/request/AgentRequest.h"
#include "agent/service/resources/EditedText.h"
#include "agent/service/resources/EntryOrder.h"
#include "agent/service/resources/PointerSet.h"
#include "shared/Json/Elements.h"
#include "core/System/Lock/Mutex.h"
#include "core/System/Lock/RefCounted.h"

namespace Vedev {

class CompositeResource;
class UriNode;

// The slot of the client process registry, which the database owns: its two recursive mutexes
// and the operations the rest of the Vedev asks of the registry. The registry of client admission
// derives from it and is made through DatabaseHooks; the base has no clients. Mode 0 (read) takes
// the inner mutex only; mode 1 (write) the outer one, then the inner one.
//
// Lock order: WriteJson is called by a database save with the database's registry lock held, so
// the registry must never wait for a database lock while it holds its own (a pruning that deletes
// resources finds and deletes them once its lock is released).
class ProcessRegistryBase {
 public:
  enum LockMode : int32_t { kLockRead = 0, kLockWrite = 1 };

  ProcessRegistryBase() = default;
  virtual ~ProcessRegistryBase() = default;
  ProcessRegistryBase(const ProcessRegistryBase&) = delete;
  ProcessRegistryBase& operator=(const ProcessRegistryBase&) = delete;

  void Lock(int32_t mode);
  // Releases in the reverse order: inner first.
  void Unlock(int32_t mode);

  // Holds the registry locked in one mode for a scope.
  class LockGuard {
   public:
    LockGuard(ProcessRegistryBase& registry, int32_t mode) : m_registry(registry), m_mode(mode) {
      m_registry.Lock(m_mode);
    }
    ~LockGuard() { m_registry.Unlock(m_mode); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

   private:
    ProcessRegistryBase& m_registry;
    int32_t m_mode;
  };

  // ---- Clients (each takes the lock its comment names; the base has none) ----
  // Whether a registered client is not a child Vedev. Read lock.
  virtual bool HasActiveClients() { return false; }
  // Drops the records of processes that have ended, releasing their URIs (a URI no record lists
  // any more loses its resource). Write lock.
  virtual void RemoveDeadProcesses() {}
  // Drops the records that hold `token` (the client signs off), releasing their URIs. Write lock.
  virtual void RemoveByToken(const ClientToken& token) {}
  // Adds `uri` to the records that hold `token` (once per record, compared ignoring case) and
  // counts the interest; asks for a database flush. Write lock.
  virtual void AddUri(const ClientToken& token, const std::string& uri) {}
  // Makes the record of process `pid` named `processName` with a fresh random token (stored in
  // `token`), replacing any record of that pid; asks for a database flush. The caller holds the
  // write lock, as `writeLock` shows. Base: `token` is left as it is.
  virtual void CreateRecord(const LockGuard& writeLock, const std::string& processName,
                            ClientToken& token, int32_t pid) {}
  // Sets "active_processes" in `object`: one {"pid", "process_name", "uris"} object per record
  // that lists a URI, by increasing pid; tokens are never written. The caller holds the read
  // lock. Base: an empty array.
  virtual void WriteJson(json::Object& object);

 private:
  Quillmar::Lock::RecursiveMutex m_inner;
  Quillmar::Lock::RecursiveMutex m_outer;
};

// What the database asks of other modules. Every member may be left empty; the comment says
// what happens then. Installed once at start-up, before Open.
struct DatabaseHooks {
  // Fires the main loop's "database flush event", whose run calls Save. Empty: RequestFlush
  // does nothing.
  std::function<void()> requestFlush;
  // Waits until no serialised task holds the concurrency guard (shutdown, before the last save).
  std::function<void()> waitForSerializedTasks;
  // Makes the client process registry. Empty: a bare slot (its locks only).
  std::function<std::unique_ptr<ProcessRegistryBase>()> makeProcessRegistry;
  // Make the /agent ("agentroot") and /spawned ("spawnedroot") resources of stored entries,
  // for the key given (not persistent); their ReadJson then reads the stored state. The /agent
  // resource takes the running Vedev's bundle path and build channel in place of the stored
  // ones. Empty: such entries are not restored.
  std::function<Scoped<CompositeResource>(const Uri& key)> makeAgentRoot;
  std::function<Scoped<CompositeResource>(const Uri& key)> makeSpawnedRoot;
  // Makes the resource of a stored entry of the products and their operations ("game",
  // "gameroot", "updateroot", ...) for its type word (as stored) and key (not persistent); null
  // for a word it does not make, which this module's own table then makes. Its ReadJson then
  // reads the stored state. Empty: this module's table only (plain roots, a bare game base).
  std::function<Scoped<CompositeResource>(const std::string& typeWord, const Uri& key)>
      makeProductResource;
  // Makes the task resource, without its task, of a stored "async_task" entry. Empty: such
  // entries are not restored.
  std::function<Scoped<UriNode>(const Uri& key)> makeStoredTask;
  // Whether a task resource read from the file survives start-up: the /agent resource (null
  // when there is none) re-registers a stored client that listed the task's path, and the task
  // accepts its stored state. Empty: no stored task survives.
  std::function<bool(UriNode* agent, UriNode* task, const json::UnknownElement& state)>
      keepStoredTask;
  // Cancels the running self update of the /agent resource (shutdown).
  std::function<void(UriNode* agent)> cancelSelfUpdate;
};

class Database : public Quillmar::Lock::RefCounted {
 public:
  // The companions of agent.db: the new file is written first and renamed over agent.db; the
  // old file is what interrupted saves of earlier versions left; a damaged file is kept as bad.
  static constexpr const char* kNewFileFormat = "%s.new";
  static constexpr const char* kOldFileFormat = "%s.old";
  static constexpr const char* kBadFileFormat = "%s.bad";
  static constexpr const char* kFileName = "agent.db";
  // The longest database path made from the base folder, terminator included.
  static constexpr size_t kPathSize = 1024;

  // ---- Life ----
  static void SetHooks(DatabaseHooks hooks);
  // The instance; null before Open and after Shutdown.
  static Scoped<Database> Instance();
  // Makes the instance on the first call (for `path`, or, when it is null or empty, for
  // `baseFolder` + "agent.db", cut at 1023 characters), sets the three switches and loads.
  static void Open(const char* path, bool save, bool useFile, bool load,
                   const char* baseFolder = nullptr);
  // Cancels every task and the self update, waits for serialised tasks, saves a last time and
  // removes every key (nodes that lose their last reference go to the garbage collector).
  static void Shutdown();
  // Drops the instance without saving and forgets the hooks. For tests.
  static void ResetForTesting();

  // ---- Registry ----
  // Registers the node under the key; false when the key is taken (nothing changes then).
  bool Insert(const Uri& key, UriNode* node);
  // Unregisters whatever node the key names; a free key changes nothing.
  void Remove(const Uri& key);
  // The same, but only while the key names `node`.
  void RemoveNode(const Uri& key, UriNode* node);
  // Unregisters `node` under every key that names it.
  void UnregisterNode(UriNode* node);
  // Registers the node under the key in place of the node registered there, if any.
  void Swap(const Uri& key, UriNode* node);
  // Registers the node of `existing` under `newKey` as well; false when either fails.
  bool Link(const Uri& existing, const Uri& newKey);
  // The node registered under exactly that key, or null; the reference is taken under the lock.
  Scoped<UriNode> Find(const Uri& key);
  // Cancels every task resource (Cancel(true)); with `cancelSelfUpdate`, also the self update of
  // the /agent resource. A node registered under two keys is told twice.
  void CancelAll(bool cancelSelfUpdate);
  // The number of keys. For tests and diagnostics.
  size_t KeyCount();

  // ---- agent.db ----
  // Asks for a save on the main loop thread (any thread).
  void RequestFlush();
  // Writes agent.db (see the file comment). True when the file now holds the current state, or
  // saving or the file is switched off; false (logged) when writing failed: agent.db then keeps
  // the state of the last save that succeeded, and no "agent.db.new" stays behind.
  bool Save();
  // Why the last save failed ("" when it succeeded, or before the first): the text it logged.
  std::string LastSaveFailure();
  // Restores the tree from agent.db (done by Open).
  void Load();
  // Decides which task resources read from the file survive; the others leave their parent and
  // the database. Run once by the start-up code after the tree is complete.
  void DropStaleResources();
  // Reads `text` into `object`; false and one line in Logs/ZozuvEzaroz.log on a fault ("Bad
  // JSON in Database. Details: ..." with line and offset counted from 1).
  static bool ParseJson(json::Object& object, const std::string& text);
  const std::string& GetPath() const { return m_path; }
  // Cleared together by the start-up code when another Vedev serves the stored port.
  void SetSaveEnabled(bool enabled);
  void SetFileEnabled(bool enabled);

  // ---- Router ----
  // Looks the request path up and calls the node's verb (1 GET, 2 POST, 3 PUT, 4 DELETE,
  // 5 PATCH); 0 when a node handled it. -1 when no node has the path (404, no body) or the method
  // is none of these (the response is left as it was). An exception of the node's verb
  // propagates to the caller once the node's reference is dropped.
  int32_t Route(const Request& request, Response& response);

  // ---- Client process registry ----
  ProcessRegistryBase& GetProcessRegistry() { return *m_processRegistry; }
  void LockProcessRegistry(int32_t mode) { m_processRegistry->Lock(mode); }
  void UnlockProcessRegistry(int32_t mode) { m_processRegistry->Unlock(mode); }

  // ---- Tests ----
  // The steps of a save after which the hook runs (a test kills the process there).
  enum class SaveStep { kNewFileOpened, kNewFileWritten, kNewFileFlushed, kReplaced, kCleanedUp };
  void SetSaveStepHookForTesting(std::function<void(SaveStep)> hook);

  ~Database() override;

 private:
  using Registry = std::map<Uri, Scoped<UriNode>>;
  struct StoredTask {
    Scoped<UriNode> task;
    json::UnknownElement state;
  };
  // What one load collects while it reads the entries.
  struct LoadState {
    std::vector<Scoped<CompositeResource>> composites;  // with child entries, to link
    std::vector<Scoped<UriNode>> games;                 // game resources, for their sessions
    std::vector<StoredTask> tasks;
    size_t keys = 0;  // registered
    // The registry entries the load made, in the order made (the file's: key order, mostly),
    // and the registry's count of erased entries when it began: while that count stands,
    // every entry made is still there.
    std::vector<const Registry::value_type*> entries;
    uint64_t erasures = 0;
  };

  Database(std::string path, DatabaseHooks hooks);

  // Insert; `logged` false leaves out its log line (the load's keys, which it counts in one).
  // The entry made is appended to `made` when one is given.
  bool InsertNode(const Uri& key, UriNode* node, bool logged,
                  std::vector<const Registry::value_type*>* made = nullptr);

  void LoadEntry(const std::string& name, const json::UnknownElement& value, LoadState& state);
  // `key`: the entry's name, not persistent.
  Scoped<UriNode> CreateFromStored(const json::Object& resource, const Uri& key,
                                   LoadState& state);
  Scoped<CompositeResource> CreateResource(const std::string& typeWord, const Uri& key,
                                           LoadState& state);
  void LinkChildren(LoadState& state);
  void RestoreSessions(LoadState& state);
  // The text of the whole tree, built under the lock into `text` (emptied first).
  void Serialize(std::string& text);
  bool WriteFile(const std::string& text);
  // Logs the failure, keeps it for LastSaveFailure and removes the new file `fresh`; false.
  bool SaveFailed(const std::string& text, const std::string& fresh);
  void KeepDamagedFile();
  void Step(SaveStep step);
  void TearDown();

  const std::string m_path;
  std::atomic<bool> m_closing{false};
  std::atomic<bool> m_saveEnabled{true};
  std::atomic<bool> m_loadEnabled{true};
  std::atomic<bool> m_fileEnabled{true};
  const DatabaseHooks m_hooks;
  std::mutex m_saveMutex;  // one save at a time, so an older state never lands after a newer
  Quillmar::Lock::RecursiveMutex m_changeLock;
  Quillmar::Lock::RecursiveMutex m_lock;
  Registry m_registry;               // guarded by m_lock
  uint64_t m_erasures = 0;           // entries erased from it so far; guarded by m_lock
  EntryOrder<Registry> m_saveOrder;  // of m_registry, to make the slots; guarded by m_lock
  std::vector<StoredTask> m_pendingTasks;     // guarded by m_lock
  std::unique_ptr<ProcessRegistryBase> m_processRegistry;
  std::function<void(SaveStep)> m_saveStepHook;
  // The text of the last save, its room kept for the next one: a text of a few MiB is not
  // handed back to the system and faulted in again, page by page, at every save.
  std::string m_saveText;  // guarded by m_saveMutex
  // Where the last save wrote the entry of a registry key, at `offset` in its text: the entry's
  // name and the opening of its frame, the node's stored state, then its links and the end of
  // the entry. Every save visits every slot, so a slot's record is the last save's (when that
  // save completed, m_lastSaved), and an unchanged record is not written again.
  struct SavedEntry {
    bool recorded = false;   // written by a save; false for a key new since, or past 4 GiB
    uint32_t offset = 0;     // where the entry's name starts in that save's text
    uint32_t headBytes = 0;  // the name and the frame up to the stored state
    uint32_t storedBytes = 0;
    uint32_t linksBytes = 0;
    bool written = false;      // the entry's text lies at `offset`; else the key wrote nothing
    bool severalKeys = false;  // the node has two keys or more: written once, at its first
    bool storedKept = false;   // the stored state may be copied too (it is its child names only)

    // Whether the entry lies within a text of `size` bytes.
    bool WithinText(size_t size) const {
      return static_cast<size_t>(offset) + headBytes + storedBytes + linksBytes <= size;
    }
  };
  // The registry's entries in key order, each with its node and what the last save wrote of it,
  // so a save copies the entry of a node that reported no change without reading the registry
  // entry or the node. Registry values change only by an erase and an insert, and each puts its
  // slot in or takes it out in its place (SlotInserted, SlotErasing). A slot that comes in the
  // middle moves the slots after it; after kSlotMovesPerSave such moves between two saves the
  // slots are given up and the next save makes them again from the registry (carrying over the
  // records of the entries that stayed).
  struct SaveSlot {
    int64_t hash;  // the key's hash, in the registry's order
    const Registry::value_type* entry;
    UriNode* node;
    SavedEntry saved;
  };
  static constexpr uint32_t kSlotMovesPerSave = 8;
  void MakeSaveSlots(const std::vector<const Registry::value_type*>& entries);
  // `entry` has just come into the registry / is about to leave it. Registry lock held.
  void SlotInserted(const Registry::value_type* entry);
  void SlotErasing(const Registry::value_type* entry);
  // Where the slot of `entry` is, or would go. Registry lock held.
  std::vector<SaveSlot>::iterator SlotPlace(const Registry::value_type* entry);
  // The text of the save before, which the slots' records point into, and whose room the next
  // save takes over.
  std::string m_lastText;   // guarded by m_saveMutex
  EditedText m_editedText;  // the save's, its room kept; guarded by m_saveMutex
  bool m_lastSaved = false;  // the last save completed; guarded by m_saveMutex
  std::vector<SaveSlot> m_saveSlots;  // guarded by m_lock
  bool m_slotsValid = false;          // they are the registry's; guarded by m_lock
  uint32_t m_slotMoves = 0;           // in the middle since the last save; guarded by m_lock
  std::vector<const UriNode*> m_changedNodes;  // a save's, its room kept; m_saveMutex
  PointerSet<UriNode> m_changedSet;            // the same
  std::mutex m_failureMutex;
  std::string m_saveFailure;  // guarded by m_failureMutex
};

// The router hook of the transports (the HTTP request handler, the named pipe): routes through
// the database instance; -1 when there is none.
int32_t RouteRequest(const Request& request, Response& response);

}  // namespace Vedev
