#include "agent/service/resources/CompositeResource.h"

#include <cstddef>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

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

// The names of a composite of many children as AppendStoredText wrote them last: the whole
// text for one depth and, for each place of the save order, the bytes of that entry's item in
// it (its separator, tabs and quoted name; 0 for an entry not written). The entries whose child
// may have come or gone since are noted, and the next text changes only their items, where a
// walk through every child would take the time of a save of the whole tree.
struct CompositeResource::NamesText {
  uint32_t depth = 0;
  uint64_t builds = 0;  // m_saveOrder.Builds() the places are of
  std::string text;
  size_t itemsAt = 0;  // where the first item starts
  std::vector<uint32_t> bytes;
  std::vector<const Children::value_type*> noted;
};

namespace {

// The fewest children for which a composite keeps the text of its names, and the most entries
// noted before it is written anew instead (each costs a pass over the places).
constexpr size_t kNamesTextFrom = 32;
constexpr size_t kNamesNotedMax = 64;

void AppendTabs(std::string& text, uint32_t count) {
  text.append(count, '\t');
}

}  // namespace

CompositeResource::CompositeResource(const Uri& key) : Resource(key) {}

CompositeResource::~CompositeResource() {
  ClearChildren();
}

bool CompositeResource::KeepIfPresent(Children::value_type& entry,
                                      std::vector<Scoped<UriNode>>& dropped) {
  Scoped<UriNode>& child = entry.second;
  if (!child) {
    return false;
  }
  if (child->IsRegistered()) {
    return true;
  }
  dropped.push_back(std::move(child));  // leaves the entry empty
  NoteNamesEntry(&entry);
  NoteChange();
  return false;
}

void CompositeResource::OrderInserted(const Children::value_type* entry) {
  const size_t at = m_saveOrder.Inserted(entry);
  if (!m_namesText) {
    return;
  }
  if (at == EntryOrder<Children>::kNone || at > m_namesText->bytes.size()) {
    m_namesText.reset();
    return;
  }
  m_namesText->bytes.insert(m_namesText->bytes.begin() + static_cast<ptrdiff_t>(at), 0);
  NoteNamesEntry(entry);
}

void CompositeResource::NoteNamesEntry(const Children::value_type* entry) {
  if (!m_namesText) {
    return;
  }
  if (m_namesText->noted.size() >= kNamesNotedMax) {
    m_namesText.reset();
    return;
  }
  m_namesText->noted.push_back(entry);
}

bool CompositeResource::UpdateNamesText() {
  NamesText& names = *m_namesText;
  std::vector<uint32_t>& bytes = names.bytes;
  auto firstWritten = [&bytes](size_t from) {
    while (from < bytes.size() && bytes[from] == 0) ++from;
    return from;
  };
  std::string item;
  for (const Children::value_type* entry : names.noted) {
    const size_t at = m_saveOrder.PlaceOf(entry);
    if (at == EntryOrder<Children>::kNone || at >= bytes.size()) {
      return false;
    }
    const bool written = entry->first.IsPersistent() && entry->second;
    if (written == (bytes[at] != 0)) {
      continue;
    }
    size_t offset = names.itemsAt;
    for (size_t before = 0; before < at; ++before) offset += bytes[before];
    const size_t first = firstWritten(0);
    if (written) {
      if (first == bytes.size()) {
        return false;  // the list was empty: it is written in another form
      }
      // The first item has no separator of its own: one before it gives the old first its comma.
      item.assign(at < first ? "\n" : ",\n");
      AppendTabs(item, names.depth + 2);
      json::Writer::AppendQuoted(entry->first.GetPath(), item);
      names.text.insert(offset, item);
      bytes[at] = static_cast<uint32_t>(item.size());
      if (at < first) {
        names.text.insert(offset + item.size(), 1, ',');
        ++bytes[first];
      }
      continue;
    }
    names.text.erase(offset, bytes[at]);
    bytes[at] = 0;
    if (at == first) {
      // The next item becomes the first: its comma goes.
      const size_t next = firstWritten(at + 1);
      if (next == bytes.size()) {
        return false;  // the list is empty now
      }
      names.text.erase(offset, 1);
      --bytes[next];
    }
  }
  names.noted.clear();
  return true;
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
        m_namesText.reset();
        m_saveOrder.Erasing(&*entry);
        m_children.erase(entry);
        entry = m_children.emplace(name, std::move(existing)).first;
        OrderInserted(&*entry);
      }
      Resource* existing = dynamic_cast<Resource*>(entry->second.Get());
      if (existing == nullptr || !existing->RefusesReplacement(node)) {
        replaced = std::move(entry->second);
        entry->second = holder;
        NoteNamesEntry(&*entry);
        action = node != nullptr ? Action::kSwap : Action::kRemove;
      }
    } else if (node != nullptr) {
      if (entry == m_children.end()) {
        OrderInserted(&*m_children.emplace(name, holder).first);
      } else {
        entry->second = holder;
        NoteNamesEntry(&*entry);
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
    if (entry != m_children.end() && KeepIfPresent(*entry, dropped)) {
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
    NoteNamesEntry(&*entry);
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
    m_namesText.reset();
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
      if (!KeepIfPresent(entry, dropped)) {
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
  Quillmar::Lock::ScopedRecursiveLock lock(m_childLock);
  const auto& entries = m_saveOrder.Of(m_children);
  if (m_namesText && m_namesText->depth == depth && m_namesText->builds == m_saveOrder.Builds() &&
      UpdateNamesText()) {
    text += m_namesText->text;
    return true;
  }
  m_namesText.reset();
  // WriteJson's object in json::Writer's form: {"<type>" : [names]}, the names written as they
  // are found, each after the separator that its predecessor needs.
  const size_t start = text.size();
  text += "{\n";
  AppendTabs(text, depth + 1);
  json::Writer::AppendQuoted(GetType(), text);
  text += " : [";
  const size_t itemsAt = text.size() - start;
  const bool keep = entries.size() >= kNamesTextFrom;
  std::vector<uint32_t> bytes(keep ? entries.size() : 0, 0);
  bool any = false;
  for (size_t at = 0; at < entries.size(); ++at) {
    if (at + kFetchAhead < entries.size()) {
      Prefetch(entries[at + kFetchAhead], sizeof(Children::value_type));
    }
    const auto& [name, child] = *entries[at];
    if (!name.IsPersistent() || !child) {
      continue;
    }
    const size_t item = text.size();
    text += any ? ",\n" : "\n";
    any = true;
    AppendTabs(text, depth + 2);
    json::Writer::AppendQuoted(name.GetPath(), text);
    if (keep) {
      bytes[at] = static_cast<uint32_t>(text.size() - item);
    }
  }
  if (any) {
    text += '\n';
    AppendTabs(text, depth + 1);
  }
  text += "]\n";
  AppendTabs(text, depth);
  text += '}';
  if (keep) {
    m_namesText = std::make_unique<NamesText>();
    m_namesText->depth = depth;
    m_namesText->builds = m_saveOrder.Builds();
    m_namesText->text.assign(text, start, std::string::npos);
    m_namesText->itemsAt = itemsAt;
    m_namesText->bytes = std::move(bytes);
  }
  return true;
}

void CompositeResource::ReadJson(const json::UnknownElement& element) {
  if (!element.IsArray()) {
    return;
  }
  std::vector<Scoped<UriNode>> dropped;
  Quillmar::Lock::ScopedRecursiveLock lock(m_childLock);
  m_namesText.reset();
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
    for (auto& entry : m_children) {
      if (!KeepIfPresent(entry, dropped)) {
        continue;
      }
      if (Resource* resource = dynamic_cast<Resource*>(entry.second.Get())) {
        resource->Serialize(listing, depth - 1, entry.first.GetPath());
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
  m_namesText.reset();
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
