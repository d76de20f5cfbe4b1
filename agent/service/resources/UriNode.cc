#include "agent/service/resources/UriNode.h"

#include <string>

#include "agent/service/base/Log.h"
#include "agent/service/resources/Database.h"
#include "agent/service/resources/GarbageCollector.h"

namespace Vedev {

namespace {

// The nodes that reported a change since the last save took them; never destroyed, since nodes
// report changes until the process's last moment.
std::mutex& ChangedMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::vector<const UriNode*>& ChangedNodes() {
  static auto* nodes = new std::vector<const UriNode*>;  // guarded by ChangedMutex()
  return *nodes;
}

}  // namespace

void UriNode::NoteChange() {
  if (m_changed.exchange(true, std::memory_order_seq_cst)) {
    return;
  }
  std::lock_guard<std::mutex> lock(ChangedMutex());
  ChangedNodes().push_back(this);
}

void UriNode::TakeChangedNodes(std::vector<const UriNode*>& nodes) {
  nodes.clear();
  std::lock_guard<std::mutex> lock(ChangedMutex());
  nodes.swap(ChangedNodes());
}

UriNode::UriNode(const Uri& key)
    : m_own(key.LastComponent()), m_full("", key.IsPersistent()) {}

UriNode::~UriNode() = default;

void UriNode::AddRef() {
  m_refCount.fetch_add(1, std::memory_order_relaxed);
}

void UriNode::Release() {
  if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) != 1) {
    return;
  }
  // Copied: once queued, the node may be gone before Queue returns.
  const std::string type = GetType();
  Cancel(false);
  if (ResourceGarbageCollector::Queue(this, type.c_str())) {
    return;
  }
  LogAndPrint(kLogGeneral, "Delete '%s' Resource\n", type.c_str());
  delete this;
}

const Uri& UriNode::FullKeyLocked() {
  if (!m_fullKnown) {
    m_full.Append(m_own);
    m_fullKnown = true;
  }
  return m_full;
}

Uri UriNode::GetFullUri() {
  std::lock_guard<std::mutex> lock(m_keysMutex);
  return FullKeyLocked();
}

Uri UriNode::GetParentUri() {
  std::lock_guard<std::mutex> lock(m_keysMutex);
  if (!m_parentKnown) {
    m_parent = FullKeyLocked().Parent();
    m_parentKnown = true;
  }
  return m_parent;
}

Uri UriNode::GetOwnUri() {
  std::lock_guard<std::mutex> lock(m_keysMutex);
  return m_own;
}

bool UriNode::IsRegistered() {
  std::lock_guard<std::mutex> lock(m_keysMutex);
  return !m_registrations.empty();
}

std::set<Uri> UriNode::GetRegistrations() {
  std::lock_guard<std::mutex> lock(m_keysMutex);
  return m_registrations;
}

void UriNode::SetPrimaryKey(const Uri& key) {
  OnRegistered(key);
  std::lock_guard<std::mutex> lock(m_keysMutex);
  m_full = key;
  m_fullKnown = true;
  // Mostly the node's first key, whose last component the own key already is.
  const std::string& path = key.GetPath();
  const size_t slash = path.rfind('/');
  const size_t last = slash == std::string::npos ? 0 : slash + 1;
  if (path.compare(last, std::string::npos, m_own.GetPath()) != 0) {
    m_own = key.LastComponent();
  } else {
    // The same component: only the flag may change (a loaded node's first persistent key).
    m_own.SetPersistent(key.IsPersistent());
  }
  m_parentKnown = false;
  NoteChange();
}

void UriNode::OnInserted(const Uri& key) {
  Quillmar::Lock::ScopedRecursiveLock lock(m_lock);
  bool becomesFull = false;
  {
    std::lock_guard<std::mutex> keys(m_keysMutex);
    if (m_registrations.count(key) != 0) {
      return;
    }
    // Before registration the full key's flag is the flag the node was made with.
    becomesFull = m_registrations.empty() || (!m_full.IsPersistent() && key.IsPersistent());
  }
  if (becomesFull) {
    SetPrimaryKey(key);
  }
  AddRef();
  std::lock_guard<std::mutex> keys(m_keysMutex);
  m_registrations.insert(key);
  NoteChange();
}

void UriNode::OnRemoved(const Uri& key, bool rehome) {
  bool held = false;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_lock);
    bool wasFull = false;
    bool nowEmpty = false;
    Uri next;
    {
      std::lock_guard<std::mutex> keys(m_keysMutex);
      held = m_registrations.erase(key) != 0;
      if (held) {
        NoteChange();
      }
      wasFull = m_fullKnown && m_full == key;
      nowEmpty = m_registrations.empty();
      if (!nowEmpty) {
        next = *m_registrations.begin();
        for (const Uri& candidate : m_registrations) {
          if (candidate.IsPersistent()) {
            next = candidate;
            break;
          }
        }
      }
    }
    if (held && wasFull && !nowEmpty && rehome) {
      SetPrimaryKey(next);
    }
    if (held && nowEmpty) {
      OnUnregistered();
    }
  }
  // The reference the key held; released outside the node lock. The database holds its own
  // across this call, so this never deletes the node.
  if (held) {
    Release();
  }
}

void UriNode::UnregisterAll() {
  Scoped<Database> database = Database::Instance();
  if (!database) {
    return;
  }
  database->UnregisterNode(this);
}

const json::Object& RequestContext::BodyOrEmpty() const {
  static const json::Object kNoBody;
  return body != nullptr ? *body : kNoBody;
}

}  // namespace Vedev
