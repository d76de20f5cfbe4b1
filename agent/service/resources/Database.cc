// The database's life and its registry. agent.db is read in DatabaseLoad.cc and written in
// DatabaseSave.cc, the router is Router.cc.
#include "agent/service/resources/Database.h"

#include <cstring>
#include <utility>

#include "agent/service/base/Log.h"
#include "agent/service/resources/UriNode.h"
#include "core/System/String/String.h"

namespace Vedev {
namespace {

// Owns the process-wide database instance and changes the registry that maps keys to tree nodes.
// Open makes the instance and loads it; Shutdown cancels, waits, saves and empties it, in that
// order. Insert, Remove, Swap and Link share one pattern: take the change lock, edit the map and
// its save slots under the registry lock, release that lock, then tell the node. References that
// may be a node's last are declared ahead of the change lock, so they are released after it.
std::mutex g_instanceMutex;
Database* g_instance = nullptr;  // holds one reference; guarded by g_instanceMutex
DatabaseHooks g_hooks;           // guarded by g_instanceMutex; copied into each instance

constexpr char kTaskType[] = "async_task";
constexpr char kAgentRootType[] = "agentroot";

}  // namespace

// Both modes need m_inner, so a reader and a writer exclude each other. A writer waiting for
// m_inner already holds m_outer, so further writers queue there.
void ProcessRegistryBase::Lock(int32_t mode) {
  if (mode == kLockWrite) {
    m_outer.Lock();
  }
  m_inner.Lock();
}

// `mode` must be the one given to Lock: releasing a write lock with the read mode would leave
// m_outer held.
void ProcessRegistryBase::Unlock(int32_t mode) {
  m_inner.Unlock();
  if (mode == kLockWrite) {
    m_outer.Unlock();
  }
}

void ProcessRegistryBase::WriteJson(json::Object& object) {
  object["active_processes"] = json::Array();
}

Database::Database(std::string path, DatabaseHooks hooks)
    : m_path(std::move(path)), m_hooks(std::move(hooks)) {
  if (m_hooks.makeProcessRegistry) {
    m_processRegistry = m_hooks.makeProcessRegistry();
  }
  // Also covers a hook that returns null, so GetProcessRegistry can dereference the pointer
  // without a check.
  if (!m_processRegistry) {
    m_processRegistry = std::make_unique<ProcessRegistryBase>();
  }
}

Database::~Database() = default;

void Database::SetHooks(DatabaseHooks hooks) {
  // The constructor copies the hooks, so a change made here does not reach an instance that
  // already exists.
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  g_hooks = std::move(hooks);
}

Scoped<Database> Database::Instance() {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  return Scoped<Database>(g_instance);
}

void Database::Open(const char* path, bool save, bool useFile, bool load, const char* baseFolder) {
  Scoped<Database> database;
  {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    // A later Open keeps the first call's path and hooks, but still sets the three switches and
    // loads again.
    if (g_instance == nullptr) {
      std::string file;
      if (path != nullptr && path[0] != '\0') {
        file = path;
      } else {
        char buffer[kPathSize] = {};
        Quillmar::String::Copy(buffer, baseFolder != nullptr ? baseFolder : "", sizeof(buffer));
        // Nothing is put between folder and name, so the folder must end in its separator: "data/"
        // gives "data/agent.db", "data" gives "dataagent.db".
        Quillmar::String::Append(buffer, kFileName, sizeof(buffer));
        file = buffer;
      }
      g_instance = new Database(std::move(file), g_hooks);
      g_instance->AddRef();
    }
    database = Scoped<Database>(g_instance);
  }
  database->m_saveEnabled = save;
  database->m_fileEnabled = useFile;
  database->m_loadEnabled = load;
  // Runs with g_instanceMutex released: that mutex is not recursive, so code reached from the load
  // could not call Instance() otherwise.
  database->Load();
}

void Database::Shutdown() {
  Scoped<Database> database = Instance();
  if (!database) {
    return;
  }
  database->CancelAll(true);
  if (database->m_hooks.waitForSerializedTasks) {
    database->m_hooks.waitForSerializedTasks();
  }
  // Must come before TearDown, which empties the registry; the other way round, the save would
  // find no nodes to write.
  database->Save();
  database->TearDown();
  Scoped<Database> own;  // the instance's own reference, dropped outside the lock
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  // When two threads shut down at once, only the first finds its instance here, so the global
  // reference is given up once.
  if (g_instance == database.Get()) {
    own = Scoped<Database>::Adopt(std::exchange(g_instance, nullptr));
  }
}

void Database::ResetForTesting() {
  Scoped<Database> database;
  {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    database = Scoped<Database>::Adopt(std::exchange(g_instance, nullptr));
    g_hooks = DatabaseHooks();
  }
  if (database) {
    database->TearDown();
  }
}

void Database::TearDown() {
  // The keys are copied because Remove erases map entries. A key that a composite has already
  // dropped by the time its turn comes is simply not found.
  std::vector<Uri> keys;
  std::vector<StoredTask> pending;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_lock);
    m_closing = true;
    for (const auto& entry : m_registry) {
      keys.push_back(entry.first);
    }
    // The swap moves the tasks' references out of the member, so they are released at the end of
    // this function, without m_lock.
    pending.swap(m_pendingTasks);
  }
  // Removed outside the lock, so the nodes' own removals (composites dropping their children)
  // take it one at a time like any other caller.
  for (const Uri& key : keys) {
    Remove(key);
  }
}

bool Database::Insert(const Uri& key, UriNode* node) {
  return InsertNode(key, node, true);
}

bool Database::InsertNode(const Uri& key, UriNode* node, bool logged,
                          std::vector<const Registry::value_type*>* made) {
  if (node == nullptr) {
    return false;
  }
  Scoped<UriNode> holder(node);
  Quillmar::Lock::ScopedRecursiveLock changing(m_changeLock);
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_lock);
    if (logged) {
      LogAndPrint(kLogGeneral, "Database Insert: %s\n", key.c_str());
    }
    // agent.db lists its keys in registry order: the load's keys mostly come after the last.
    Registry::iterator entry;
    // Only a key beyond the last one may skip the duplicate check. With a last key of hash 50,
    // hash 70 goes straight to the end, while 50 or 20 takes the checked path, where 50 is
    // refused.
    if (!m_registry.empty() && !(m_registry.rbegin()->first < key)) {
      bool inserted = false;
      std::tie(entry, inserted) = m_registry.emplace(key, holder);
      if (!inserted) {
        return false;
      }
    } else {
      entry = m_registry.emplace_hint(m_registry.end(), key, holder);
    }
    m_saveOrder.Invalidate();
    // The slot keeps this address; map entries do not move, so it holds until the entry is erased.
    SlotInserted(&*entry);
    if (made != nullptr) {
      made->push_back(&*entry);
    }
  }
  node->OnInserted(key);
  return true;
}

void Database::Remove(const Uri& key) {
  RemoveNode(key, nullptr);
}

void Database::RemoveNode(const Uri& key, UriNode* only) {
  Scoped<UriNode> node;  // dropped once the change lock is free
  Quillmar::Lock::ScopedRecursiveLock changing(m_changeLock);
  Uri stored;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_lock);
    auto entry = m_registry.find(key);
    if (entry == m_registry.end() || (only != nullptr && entry->second.Get() != only)) {
      return;
    }
    LogAndPrint(kLogGeneral, "Database Remove: %s\n", key.c_str());
    // OnRemoved gets the key as it was registered, which may differ in letter case from the one
    // asked for.
    stored = entry->first;
    node = std::move(entry->second);
    // Needs the entry still in the map, so it precedes the erase.
    SlotErasing(&*entry);
    m_registry.erase(entry);
    ++m_erasures;
    m_saveOrder.Invalidate();
  }
  // While the database is torn down, nodes do not pick a new primary key.
  node->OnRemoved(stored, !m_closing);
}

void Database::UnregisterNode(UriNode* node) {
  // Held across the whole loop, so no other thread can register the node under a further key
  // meanwhile; RemoveNode takes the recursive lock again.
  Quillmar::Lock::ScopedRecursiveLock changing(m_changeLock);
  for (const Uri& key : node->GetRegistrations()) {
    RemoveNode(key, node);
  }
}

void Database::Swap(const Uri& key, UriNode* node) {
  if (node == nullptr) {
    Remove(key);
    return;
  }
  Scoped<UriNode> holder(node);
  Scoped<UriNode> old;  // dropped once the change lock is free
  Quillmar::Lock::ScopedRecursiveLock changing(m_changeLock);
  Uri oldKey;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_lock);
    LogAndPrint(kLogGeneral, "Database Swap: %s\n", key.c_str());
    auto entry = m_registry.find(key);
    if (entry != m_registry.end()) {
      oldKey = entry->first;
      old = std::move(entry->second);
      SlotErasing(&*entry);
      // Erase and emplace share one hold of m_lock, so Find never sees the key free during a swap.
      m_registry.erase(entry);
      ++m_erasures;
    }
    SlotInserted(&*m_registry.emplace(key, holder).first);
    m_saveOrder.Invalidate();
  }
  // Removal is reported before insertion, so a node swapped for itself ends with the key recorded.
  if (old) {
    old->OnRemoved(oldKey, true);
  }
  node->OnInserted(key);
}

bool Database::Link(const Uri& existing, const Uri& newKey) {
  // Spans look-up and Insert, so the node cannot lose `existing` before it gains `newKey`.
  Quillmar::Lock::ScopedRecursiveLock changing(m_changeLock);
  Scoped<UriNode> node;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_lock);
    LogAndPrint(kLogGeneral, "Database Link Created: %s to %s\n", existing.c_str(),
                newKey.c_str());
    auto entry = m_registry.find(existing);
    if (entry == m_registry.end()) {
      return false;
    }
    node = entry->second;
  }
  return Insert(newKey, node.Get());
}

Scoped<UriNode> Database::Find(const Uri& key) {
  Quillmar::Lock::ScopedRecursiveLock lock(m_lock);
  auto entry = m_registry.find(key);
  return entry != m_registry.end() ? entry->second : nullptr;
}

size_t Database::KeyCount() {
  Quillmar::Lock::ScopedRecursiveLock lock(m_lock);
  return m_registry.size();
}

void Database::CancelAll(bool cancelSelfUpdate) {
  std::vector<Scoped<UriNode>> nodes;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_lock);
    for (const auto& entry : m_registry) {
      // The counted reference keeps the node alive if another thread unregisters it before its
      // turn.
      nodes.push_back(entry.second);
    }
  }
  // Told outside the lock: a task's cancel may wait for its thread, which may need the database.
  for (const Scoped<UriNode>& node : nodes) {
    if (strcmp(node->GetType(), kTaskType) == 0) {
      node->Cancel(true);
    } else if (cancelSelfUpdate && strcmp(node->GetType(), kAgentRootType) == 0 &&
               m_hooks.cancelSelfUpdate) {
      m_hooks.cancelSelfUpdate(node.Get());
    }
  }
}

void Database::RequestFlush() {
  if (m_hooks.requestFlush) {
    m_hooks.requestFlush();
  }
}

void Database::SetSaveEnabled(bool enabled) {
  m_saveEnabled = enabled;
}

void Database::SetFileEnabled(bool enabled) {
  m_fileEnabled = enabled;
}

void Database::SetSaveStepHookForTesting(std::function<void(SaveStep)> hook) {
  std::lock_guard<std::mutex> lock(m_saveMutex);
  m_saveStepHook = std::move(hook);
}

// Takes no lock itself: the caller must hold m_saveMutex, under which the hook is replaced.
void Database::Step(SaveStep step) {
  if (m_saveStepHook) {
    m_saveStepHook(step);
  }
}

}  // namespace Vedev
