// agent.db: the database's load (format: DatabaseFormat.md); the save is DatabaseSave.cc.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

#include "agent/service/base/Log.h"
#include "agent/service/resources/CompositeResource.h"
#include "agent/service/resources/Database.h"
#include "agent/service/resources/DatabasePaths.h"
#include "agent/service/resources/JsonText.h"
#include "agent/service/resources/RootResources.h"
#include "core/System/File/File.h"
#include "shared/Json/Reader.h"

namespace Vedev {
namespace {

constexpr char kTaskType[] = "async_task";  // matched in exact case
constexpr char kGameSessionsPath[] = "/gamesession";
constexpr char kAgentPath[] = "/agent";

// The whole file, or an empty text when it cannot be read. Texts longer than the reader takes
// are cut just past its limit: the reader refuses them anyway, and a huge file is not loaded.
std::string ReadWholeFile(const std::string& path) {
  Quillmar::File::Handle* handle = nullptr;
  if (!Quillmar::File::Open(path.c_str(),
                            Quillmar::File::kModeExistingOnly | Quillmar::File::kModeRead,
                            &handle)) {
    return std::string();
  }
  const Quillmar::File::FileInfo* info = Quillmar::File::GetFileSize(handle);
  int64_t size = info != nullptr && info->size > 0 ? info->size : 0;
  const int64_t limit = static_cast<int64_t>(json::Reader::Limits().maxBytes) + 1;
  if (size > limit) {
    size = limit;
  }
  std::string text(static_cast<size_t>(size), '\0');
  uint32_t count = static_cast<uint32_t>(size);
  const bool read = size > 0 && Quillmar::File::ReadAt(handle, text.data(), 0, &count, 0);
  Quillmar::File::Close(handle);
  if (!read) {
    return std::string();
  }
  text.resize(count);
  return text;
}

const json::Object& AsObject(const json::UnknownElement& element) {
  static const json::Object kEmpty;
  return element.IsObject() ? element.ConstCast<json::Object>() : kEmpty;
}

// The member of that name when it holds an object or array of kind T, else an empty one.
template <class T>
const T& MemberAs(const json::Object& object, const char* name) {
  static const T kEmpty;
  auto member = object.Find(name);
  if (member == object.end()) {
    return kEmpty;
  }
  const json::UnknownElement& element = member->element;
  if constexpr (std::is_same_v<T, json::Object>) {
    return element.IsObject() ? element.ConstCast<json::Object>() : kEmpty;
  } else {
    return element.IsArray() ? element.ConstCast<json::Array>() : kEmpty;
  }
}

const std::string& AsString(const json::UnknownElement& element) {
  static const std::string kEmpty;
  return element.IsString() ? element.ConstCast<json::String>().Value() : kEmpty;
}

// The entries of a map of keys found in one probe each, for a run of many look-ups (the load's
// linking of children, where a composite of 10 000 children would walk the map's tree for each).
// Made from the map's entries in order; valid while the map is unchanged.
template <class Entry>
class KeyIndex {
 public:
  explicit KeyIndex(const std::vector<const Entry*>& entries) : m_entries(entries) {
    size_t size = 16;
    while (size < 2 * entries.size()) size *= 2;
    m_slots.assign(size, Slot());
    for (size_t at = 0; at < entries.size(); ++at) {
      const uint64_t hash = entries[at]->first.GetHash();
      for (size_t slot = First(hash);; ++slot) {
        Slot& free = m_slots[slot & (m_slots.size() - 1)];
        if (free.at == 0) {
          free = {hash, static_cast<uint32_t>(at + 1)};
          break;
        }
      }
    }
  }

  // The entry of exactly that key, or null. Only entries of the key's hash are read.
  const Entry* Find(const Uri& key) const {
    const uint64_t hash = key.GetHash();
    for (size_t slot = First(hash);; ++slot) {
      const Slot& entry = m_slots[slot & (m_slots.size() - 1)];
      if (entry.at == 0) return nullptr;
      if (entry.hash == hash && m_entries[entry.at - 1]->first == key) {
        return m_entries[entry.at - 1];
      }
    }
  }

  // The entries of parent + each name (null where there is none), in the names' order. The
  // look-ups of one run are independent: the slots and entries of those some names ahead are
  // fetched first, so that their waits for memory overlap instead of following one another.
  void FindChildren(const Uri& parent, const std::vector<const Uri*>& names,
                    std::vector<const Entry*>& found) const {
    const size_t count = names.size();
    m_hashes.resize(count);
    for (size_t at = 0; at < count; ++at) {
      m_hashes[at] = parent.AppendedHash(*names[at]);
    }
    found.assign(count, nullptr);
    const size_t mask = m_slots.size() - 1;
    for (size_t at = 0; at < count; ++at) {
      if (at + 2 * kFetchAhead < count) {
        __builtin_prefetch(&m_slots[First(m_hashes[at + 2 * kFetchAhead]) & mask]);
      }
      if (at + kFetchAhead < count) {
        const Slot& ahead = m_slots[First(m_hashes[at + kFetchAhead]) & mask];
        if (ahead.at != 0) Prefetch(m_entries[ahead.at - 1], sizeof(Entry));
      }
      const uint64_t hash = m_hashes[at];
      for (size_t slot = First(hash);; ++slot) {
        const Slot& entry = m_slots[slot & mask];
        if (entry.at == 0) break;
        if (entry.hash == hash && parent.IsAppended(*names[at], m_entries[entry.at - 1]->first)) {
          found[at] = m_entries[entry.at - 1];
          break;
        }
      }
    }
  }

 private:
  // Equal keys have equal hashes; the multiply spreads them over the table's low bits.
  static size_t First(uint64_t hash) {
    return static_cast<size_t>((hash * 0x9e3779b97f4a7c15ull) >> 32);
  }

  struct Slot {
    uint64_t hash = 0;
    uint32_t at = 0;  // position in m_entries + 1; 0 is free
  };

  const std::vector<const Entry*>& m_entries;
  std::vector<Slot> m_slots;
  mutable std::vector<uint64_t> m_hashes;  // FindChildren's, kept from run to run
};

}  // namespace

namespace {

void LogBadJson(const JsonFault& fault) {
  if (fault.positioned) {
    LogAndPrint(kLogErrors, "Bad JSON in Database. Details: \" %s \" at line %d, offset %d\n",
                fault.message.c_str(), fault.line, fault.offset);
  } else {
    LogAndPrint(kLogErrors, "Bad JSON in Database\n");
  }
}

}  // namespace

bool Database::ParseJson(json::Object& object, const std::string& text) {
  JsonFault fault;
  if (ReadJsonText(text, object, fault)) {
    return true;
  }
  LogBadJson(fault);
  return false;
}

void Database::Load() {
  if (!m_loadEnabled || !m_fileEnabled) {
    return;
  }
  // An old file with no agent.db is the last complete state of an interrupted save: moved back.
  // The move refuses an existing agent.db, which then stays the newer state.
  const std::string old = Companion(m_path, kOldFileFormat);
  if (Exists(old)) {
    Quillmar::File::Move(old.c_str(), m_path.c_str());
  }
  if (Quillmar::File::GetFileType(m_path.c_str()) != Quillmar::File::kKindFile) {
    return;
  }
  const std::string text = ReadWholeFile(m_path);
  if (text.empty()) {
    return;
  }
  // The whole load is one change of the registry. Entries are made as they are read, with no
  // tree of the whole text; the text is judged whole before the first of them.
  Quillmar::Lock::ScopedRecursiveLock changing(m_changeLock);
  LoadState state;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_lock);
    state.erasures = m_erasures;
  }
  bool taken = false;
  JsonFault fault;
  const bool read = ReadJsonMembers(
      text,
      [&](const std::string& name, json::UnknownElement& value) {
        taken = true;
        LoadEntry(name, value, state);
      },
      fault);
  if (!read && !taken) {
    LogBadJson(fault);
    KeepDamagedFile();
    return;
  }
  if (!read) {
    // Not a fault of the text (it was judged whole): the file stays as it is.
    LogAndPrint(kLogErrors, "Database load stopped: %s\n", fault.message.c_str());
  }
  LinkChildren(state);
  RestoreSessions(state);
  // One line for the whole load: a line per key would cost more than the load itself.
  LogAndPrint(kLogGeneral, "Database Load: %zu keys from %s\n", state.keys, m_path.c_str());
  Quillmar::Lock::ScopedRecursiveLock lock(m_lock);
  m_pendingTasks = std::move(state.tasks);
}

void Database::KeepDamagedFile() {
  const std::string bad = Companion(m_path, kBadFileFormat);
  if (Exists(bad)) {
    Quillmar::File::Delete(bad.c_str());
  }
  if (Quillmar::File::Move(m_path.c_str(), bad.c_str())) {
    LogAndPrint(kLogErrors, "Database starts empty; the damaged file is kept as %s\n",
                bad.c_str());
  } else {
    LogAndPrint(kLogErrors, "Database starts empty; the damaged file %s could not be kept\n",
                m_path.c_str());
  }
}

void Database::LoadEntry(const std::string& name, const json::UnknownElement& value,
                         LoadState& state) {
  try {
    const json::Object& entry = AsObject(value);
    // The entry's name is hashed once: the node is made for it, and it is mostly the first link.
    const Uri key(name, false);
    Scoped<UriNode> node = CreateFromStored(MemberAs<json::Object>(entry, "resource"), key, state);
    if (!node) {
      return;
    }
    for (const json::UnknownElement& link : MemberAs<json::Array>(entry, "links")) {
      const std::string& path = AsString(link);
      Uri linkKey = path == name ? key : Uri(path);
      linkKey.SetPersistent(true);
      if (InsertNode(linkKey, node.Get(), false, &state.entries)) {
        ++state.keys;
      }
    }
  } catch (...) {
    LogAndPrint(kLogErrors, "Database parse failure\n");
  }
}

Scoped<UriNode> Database::CreateFromStored(const json::Object& resource, const Uri& key,
                                           LoadState& state) {
  if (resource.Size() != 1) {
    return nullptr;
  }
  const json::Object::Member& stored = *resource.begin();
  if (stored.name == kTaskType) {
    if (!m_hooks.makeStoredTask) {
      return nullptr;
    }
    Scoped<UriNode> task = m_hooks.makeStoredTask(key);
    if (task) {
      state.tasks.push_back({task, stored.element});
    }
    return task;
  }
  Scoped<CompositeResource> node = CreateResource(stored.name, key, state);
  if (!node) {
    return nullptr;
  }
  node->ReadJson(stored.element);
  if (node->ChildEntryCount() > 0) {
    state.composites.push_back(node);
  }
  return node;
}

namespace {

using StoredMaker = Scoped<CompositeResource> (*)(const DatabaseHooks& hooks, const Uri& key,
                                                  const char* word);

template <class T>
Scoped<CompositeResource> MakeNode(const DatabaseHooks&, const Uri& key, const char*) {
  return Scoped<CompositeResource>(new T(key));
}

// The roots that the products module builds, when its hook does not make them.
Scoped<CompositeResource> MakeRoot(const DatabaseHooks&, const Uri& key, const char* word) {
  return Scoped<CompositeResource>(new BaseRootResource(key, word));
}

Scoped<CompositeResource> MakeAgentRoot(const DatabaseHooks& hooks, const Uri& key, const char*) {
  return hooks.makeAgentRoot ? hooks.makeAgentRoot(key) : nullptr;
}

Scoped<CompositeResource> MakeSpawnedRoot(const DatabaseHooks& hooks, const Uri& key, const char*) {
  return hooks.makeSpawnedRoot ? hooks.makeSpawnedRoot(key) : nullptr;
}

// The type words of stored entries, in the order they are matched (ignoring case).
constexpr std::pair<const char*, StoredMaker> kStoredTypes[] = {
    {"composite", &MakeNode<CompositeResource>},
    {"agentroot", &MakeAgentRoot},
    {"backfillroot", &MakeRoot},
    {"game", &MakeNode<GameResourceBase>},
    {"gameroot", &MakeRoot},
    {"gamesessionroot", &MakeNode<GameSessionRootBase>},
    {"installroot", &MakeRoot},
    {"optionroot", &MakeRoot},
    {"repairroot", &MakeRoot},
    {"root", &MakeNode<RootResource>},
    {"updateroot", &MakeRoot},
    {"versionroot", &MakeRoot},
    {"spawnedroot", &MakeSpawnedRoot},
    {"download", &MakeNode<DownloadResourceBase>},
    {"createshortcut", &MakeRoot},
    {"uninstallroot", &MakeRoot},
};

}  // namespace

Scoped<CompositeResource> Database::CreateResource(const std::string& typeWord, const Uri& key,
                                                   LoadState& state) {
  Scoped<CompositeResource> node;
  if (m_hooks.makeProductResource) {
    node = m_hooks.makeProductResource(typeWord, key);
  }
  if (!node) {
    // The words are in lower case: most are told apart by their first letter.
    const char first = static_cast<char>(tolower(static_cast<unsigned char>(typeWord[0])));
    for (const auto& [word, make] : kStoredTypes) {
      if (word[0] == first && strcasecmp(typeWord.c_str(), word) == 0) {
        node = make(m_hooks, key, word);
        break;
      }
    }
  }
  if (node && dynamic_cast<GameResourceBase*>(node.Get()) != nullptr) {
    state.games.push_back(node);
  }
  return node;
}

void Database::LinkChildren(LoadState& state) {
  // Under the database lock, which comes before a composite's child lock (as in a save).
  Quillmar::Lock::ScopedRecursiveLock lock(m_lock);
  if (state.composites.empty()) {
    return;
  }
  // The entries the load made are indexed as they are, in the order made, unless the registry
  // lost one meanwhile; keys registered before the load, or beside it, are looked up in the
  // registry itself.
  const bool madeStand = m_erasures == state.erasures;
  const std::vector<const Registry::value_type*>& indexed =
      madeStand ? state.entries : m_saveOrder.Of(m_registry);
  const KeyIndex<Registry::value_type> index(indexed);
  const bool indexWhole = !madeStand || state.entries.size() == m_registry.size();
  auto find = [&](const Registry::value_type* found,
                  const Uri& key) -> const Registry::value_type* {
    if (found != nullptr || indexWhole) {
      return found;
    }
    auto entry = m_registry.find(key);
    return entry != m_registry.end() ? &*entry : nullptr;
  };
  std::vector<const Registry::value_type*> entries;
  for (const Scoped<CompositeResource>& composite : state.composites) {
    const Uri full = composite->GetFullUri();
    // A composite none of whose links it got (another entry had them first) goes at the end of
    // the load; it must not take children, or its end would unregister them from their owner.
    const Registry::value_type* own = find(index.Find(full), full);
    if (own == nullptr || own->second.Get() != composite.Get()) {
      continue;
    }
    composite->LinkChildren(
        [&](const std::vector<const Uri*>& names, std::vector<UriNode*>& nodes) {
          index.FindChildren(full, names, entries);
          for (size_t at = 0; at < entries.size() && !indexWhole; ++at) {
            entries[at] = find(entries[at], full + *names[at]);
          }
          nodes.assign(entries.size(), nullptr);
          for (size_t at = 0; at < entries.size(); ++at) {
            if (at + kFetchAhead < entries.size() && entries[at + kFetchAhead] != nullptr) {
              Prefetch(entries[at + kFetchAhead]->second.Get(), 2 * sizeof(void*));
            }
            if (entries[at] != nullptr) {
              nodes[at] = dynamic_cast<Resource*>(entries[at]->second.Get());
            }
          }
        });
  }
}

void Database::RestoreSessions(LoadState& state) {
  Scoped<UriNode> root = Find(Uri(kGameSessionsPath));
  auto* sessions = dynamic_cast<GameSessionRootBase*>(root.Get());
  if (sessions == nullptr) {
    return;
  }
  for (const Scoped<UriNode>& node : state.games) {
    if (auto* game = dynamic_cast<GameResourceBase*>(node.Get())) {
      game->RestoreSessions(*sessions);
    }
  }
}

void Database::DropStaleResources() {
  Scoped<UriNode> agent = Find(Uri(kAgentPath));
  std::vector<StoredTask> pending;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_lock);
    pending.swap(m_pendingTasks);
  }
  for (StoredTask& stored : pending) {
    if (m_hooks.keepStoredTask &&
        m_hooks.keepStoredTask(agent.Get(), stored.task.Get(), stored.state)) {
      continue;
    }
    const Uri full = stored.task->GetFullUri();
    Scoped<UriNode> parent = Find(stored.task->GetParentUri());
    if (auto* composite = dynamic_cast<CompositeResource*>(parent.Get())) {
      composite->RemoveChild(full.LastComponent());
    }
    Remove(full);
  }
}

}  // namespace Vedev
