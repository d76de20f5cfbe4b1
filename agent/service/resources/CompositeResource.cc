#include "agent/service/resources/CompositeResource.h"

#include <optional>
#include <typeinfo>
#include <utility>

#include "agent/service/resources/Database.h"
#include "agent/service/resources/RootResources.h"
#include "shared/Json/Writer.h"

namespace Vedev {
namespace {

enum class Action { kNone, kInsert, kSwap, kRemove };

// The database keys of children that left the map, each with its child.
using ChildKeys = std::vector<std::pair<Uri, UriNode*>>;

// Unregisters each key while it still names its child (another node may have been registered
// under it since the child left the map).
void RemoveKeys(const ChildKeys& keys) {
  if (keys.empty()) {
    return;
  }
  Scoped<Database> database = Database::Instance();
  if (!database) {
    return;
  }
  for (const auto& [key, child] : keys) {
    database->RemoveNode(key, child);
  }
}

}  // namespace

CompositeResource::~CompositeResource() {
  ClearChildren();
}

bool CompositeResource::KeepIfPresent(Scoped<UriNode>& child,
                                      std::vector<Scoped<UriNode>>& dropped) {
  if (!child) {
    return false;
  }
  if (child->IsRegistered()) {
    return true;
  }
  dropped.push_back(std::move(child));  // leaves the entry empty
  NoteChange();
  return false;
}

bool CompositeResource::SetChild(const Uri& name, UriNode* node) {
  Scoped<UriNode> holder(node);
  Scoped<UriNode> replaced;  // released after the database has been told
  const Uri childKey = GetFullUri() + name;
  Action action = Action::kNone;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_childLock);
    bool renamed = false;
    auto entry = m_children.find(name);
    if (entry != m_children.end() && entry->second) {
      if (!entry->first.IsPersistent() && childKey.IsPersistent()) {
        renamed = true;
        // The entry takes the persistent name, so the child is stored from now on.
        Scoped<UriNode> existing = std::move(entry->second);
        m_saveOrder.Erasing(&*entry);
        m_children.erase(entry);
        entry = m_children.emplace(name, std::move(existing)).first;
        m_saveOrder.Inserted(&*entry);
      }
      Resource* existing = dynamic_cast<Resource*>(entry->second.Get());
      if (existing == nullptr || !existing->RefusesReplacement(node)) {
        replaced = std::move(entry->second);
        entry->second = holder;
        action = node != nullptr ? Action::kSwap : Action::kRemove;
      }
    } else if (node != nullptr) {
      if (entry == m_children.end()) {
        m_saveOrder.Inserted(&*m_children.emplace(name, holder).first);
      } else {
        entry->second = holder;
      }
      action = Action::kInsert;
    }
    if (renamed || action != Action::kNone) {
      NoteChange();
    }
  }
  if (action == Action::kNone) {
    return true;
  }
  Scoped<Database> database = Database::Instance();
  if (!database) {
    return true;
  }
  switch (action) {
    case Action::kInsert:
      database->Insert(childKey, node);
      break;
    case Action::kSwap:
      database->Swap(childKey, node);
      break;
    case Action::kRemove:
      database->Remove(childKey);
      break;
    case Action::kNone:
      break;
  }
  return true;
}

bool CompositeResource::AddChild(UriNode* node) {
  return node != nullptr && SetChild(node->GetOwnUri(), node);
}

bool CompositeResource::AddChild(UriNode* node, bool persistent) {
  if (node == nullptr) {
    return false;
  }
  return SetChild(Uri(node->GetOwnUri().GetPath(), persistent), node);
}

Scoped<UriNode> CompositeResource::GetChild(const Uri& name) {
  std::vector<Scoped<UriNode>> dropped;
  Scoped<UriNode> child;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_childLock);
    auto entry = m_children.find(name);
    if (entry != m_children.end() && KeepIfPresent(entry->second, dropped)) {
      child = entry->second;
    }
  }
  return child;
}

void CompositeResource::RemoveChild(const Uri& name) {
  ChildKeys keys;
  Scoped<UriNode> removed;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_childLock);
    auto entry = m_children.find(name);
    if (entry == m_children.end() || !entry->second) {
      return;
    }
    if (entry->second->IsRegistered()) {
      keys.emplace_back(GetFullUri() + entry->first, entry->second.Get());
    }
    removed = std::move(entry->second);
    entry->second = nullptr;
    NoteChange();
  }
  RemoveKeys(keys);
}

void CompositeResource::ClearChildren() {
  ChildKeys keys;
  std::vector<Scoped<UriNode>> removed;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_childLock);
    if (m_children.empty()) {
      return;
    }
    const Uri full = GetFullUri();
    for (auto& [name, child] : m_children) {
      if (!child) {
        continue;
      }
      if (child->IsRegistered()) {
        keys.emplace_back(full + name, child.Get());
      }
      removed.push_back(std::move(child));
    }
    m_children.clear();
    m_saveOrder.Invalidate();
    NoteChange();
  }
  RemoveKeys(keys);
}

void CompositeResource::OnRegistered(const Uri& newFullKey) {
  struct Move {
    Scoped<UriNode> child;
    Uri from;
    Uri to;
  };
  std::vector<Move> moves;
  std::vector<Scoped<UriNode>> dropped;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_childLock);
    // Asked for at the first present child: a node restored from agent.db has none yet.
    std::optional<Uri> current;
    for (auto& entry : m_children) {
      Scoped<UriNode>& child = entry.second;
      if (!KeepIfPresent(child, dropped)) {
        continue;
      }
      if (!current) {
        current = GetFullUri();
      }
      if (child->GetParentUri() != *current) {
        continue;
      }
      moves.push_back({child, child->GetFullUri(), newFullKey + child->GetOwnUri()});
    }
  }
  if (moves.empty()) {
    return;
  }
  Scoped<Database> database = Database::Instance();
  if (!database) {
    return;
  }
  for (const Move& move : moves) {
    // The old key is the one noted before the insert: a persistent new key becomes the child's
    // full key at once, and must not be the one removed.
    database->Insert(move.to, move.child.Get());
    database->RemoveNode(move.from, move.child.Get());
  }
}

void CompositeResource::WriteJson(json::Object& object) {
  json::Array names;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_childLock);
    const auto& entries = m_saveOrder.Of(m_children);
    names.Reserve(entries.size());
    for (size_t at = 0; at < entries.size(); ++at) {
      if (at + kFetchAhead < entries.size()) {
        Prefetch(entries[at + kFetchAhead], sizeof(Children::value_type));
      }
      const auto& [name, child] = *entries[at];
      if (name.IsPersistent() && child) {
        names.Insert(name.GetPath());
      }
    }
  }
  object[GetType()] = std::move(names);
}

namespace {

// The classes whose stored state is WriteJson's of this class: none of them overrides it.
bool StoresOnlyChildNames(const std::type_info& type) {
  return type == typeid(CompositeResource) || type == typeid(BaseRootResource) ||
         type == typeid(RootResource) || type == typeid(GameResourceBase) ||
         type == typeid(GameSessionRootBase) || type == typeid(DownloadResourceBase);
}

void AppendTabs(std::string& text, uint32_t count) {
  text.append(count, '\t');
}

}  // namespace

bool CompositeResource::AppendStoredText(std::string& text, uint32_t depth) {
  int8_t namesOnly = m_namesOnly.load(std::memory_order_relaxed);
  if (namesOnly < 0) {
    // The dynamic type is final by now (no constructor runs any more while the node is saved).
    namesOnly = StoresOnlyChildNames(typeid(*this)) ? 1 : 0;
    m_namesOnly.store(namesOnly, std::memory_order_relaxed);
  }
  if (namesOnly == 0) {
    return false;
  }
  // WriteJson's object in json::Writer's form: {"<type>" : [names]}, the names written as they
  // are found, each after the separator that its predecessor needs.
  text += "{\n";
  AppendTabs(text, depth + 1);
  json::Writer::AppendQuoted(GetType(), text);
  text += " : [";
  bool any = false;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_childLock);
    const auto& entries = m_saveOrder.Of(m_children);
    for (size_t at = 0; at < entries.size(); ++at) {
      if (at + kFetchAhead < entries.size()) {
        Prefetch(entries[at + kFetchAhead], sizeof(Children::value_type));
      }
      const auto& [name, child] = *entries[at];
      if (!name.IsPersistent() || !child) {
        continue;
      }
      text += any ? ",\n" : "\n";
      any = true;
      AppendTabs(text, depth + 2);
      json::Writer::AppendQuoted(name.GetPath(), text);
    }
  }
  if (any) {
    text += '\n';
    AppendTabs(text, depth + 1);
  }
  text += "]\n";
  AppendTabs(text, depth);
  text += '}';
  return true;
}

void CompositeResource::ReadJson(const json::UnknownElement& element) {
  if (!element.IsArray()) {
    return;
  }
  std::vector<Scoped<UriNode>> dropped;
  Quillmar::Lock::ScopedRecursiveLock lock(m_childLock);
  for (const json::UnknownElement& item : element.ConstCast<json::Array>()) {
    const Uri name(item.IsString() ? item.ConstCast<json::String>().Value() : std::string(), true);
    // A save writes the names in key order: each usually goes after the last.
    if (m_children.empty() || m_children.rbegin()->first < name) {
      m_saveOrder.Inserted(&*m_children.emplace_hint(m_children.end(), name, nullptr));
      continue;
    }
    auto entry = m_children.find(name);
    if (entry == m_children.end()) {
      m_saveOrder.Inserted(&*m_children.emplace(name, nullptr).first);
    } else if (entry->second) {
      dropped.push_back(std::move(entry->second));
      entry->second = nullptr;
    }
  }
  NoteChange();
}

void CompositeResource::HandleGet(const RequestContext& context, ResourceResult& result) {
  const std::string own = GetOwnUri().GetPath();
  json::Object listing;
  Serialize(listing, 1, own);
  json::UnknownElement& children = listing[own];
  *result.body = children.Cast<json::Object>();
  result.status = 200;
}

void CompositeResource::HandlePost(const RequestContext& context, ResourceResult& result) {
  result.status = 200;
}

bool CompositeResource::HandleDelete(const RequestContext& context, ResourceResult* result) {
  ClearChildren();
  if (result != nullptr) {
    result->status = 200;
  }
  return true;
}

void CompositeResource::Serialize(json::Object& object, int32_t depth, const std::string& name) {
  json::Object listing;
  std::vector<Scoped<UriNode>> dropped;
  if (depth > 0) {
    Quillmar::Lock::ScopedRecursiveLock lock(m_childLock);
    for (auto& [childName, child] : m_children) {
      if (!KeepIfPresent(child, dropped)) {
        continue;
      }
      if (Resource* resource = dynamic_cast<Resource*>(child.Get())) {
        resource->Serialize(listing, depth - 1, childName.GetPath());
      }
    }
  } else {
    listing["link"] = GetFullUri().GetPath();
  }
  object[name] = listing;
}

size_t CompositeResource::ChildEntryCount() {
  Quillmar::Lock::ScopedRecursiveLock lock(m_childLock);
  return m_children.size();
}

std::vector<Uri> CompositeResource::ChildNames() {
  std::vector<Uri> names;
  Quillmar::Lock::ScopedRecursiveLock lock(m_childLock);
  for (const auto& entry : m_children) {
    names.push_back(entry.first);
  }
  return names;
}

void CompositeResource::LinkChildren(const ChildFinder& find) {
  std::vector<Scoped<UriNode>> previous;  // released once the child lock is free
  Quillmar::Lock::ScopedRecursiveLock lock(m_childLock);
  std::vector<const Uri*> names;
  std::vector<Scoped<UriNode>*> children;
  names.reserve(m_children.size());
  children.reserve(m_children.size());
  for (auto& [name, child] : m_children) {
    names.push_back(&name);
    children.push_back(&child);
  }
  std::vector<UriNode*> nodes;
  find(names, nodes);
  for (size_t at = 0; at < children.size(); ++at) {
    Scoped<UriNode>& child = *children[at];
    if (child) {
      previous.push_back(std::move(child));
    }
    child = Scoped<UriNode>(at < nodes.size() ? nodes[at] : nullptr);
  }
  NoteChange();
}

}  // namespace Vedev
