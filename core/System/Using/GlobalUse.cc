/*
 * Counts uses of named entries and runs an entry's shutdown function once its count is 0 or less.
 * A name hashes to a slot, the slot gives an index into the entry table, and links between entries
 * record who uses whom. Handles and GlobalUse objects give their use back in their destructors,
 * which triggers Collect. SetName alone takes no use, so the registering functions pair it with
 * one.
 */
#include "core/System/Using/GlobalUse.h"

#include <algorithm>
#include <cstring>

namespace Quillmar::Using {
namespace {

// Being non-null, this marks an entry as not yet shut down, so Collect still gives back its links
// when there is nothing to tear down.
void EmptyShutdown() {}

constexpr uint32_t kFnvPrime = 0x01000193u;

// The process's registry: constant-initialised, never destroyed.
constinit Registry g_registry;

// The core's own registration: "Quillmar::Using::GlobalUse" uses the file and memory modules.
struct CoreRegistration {
  CoreRegistration() { GlobalUse::RegisterCore(&handle); }
  UseHandle handle;
};
// Constructed before g_memoryRegistration and so destroyed after it; until then the core's link
// keeps the memory entry in use.
CoreRegistration g_coreRegistration;

// The memory module has nothing to tear down; its entry exists so that the modules that use it
// are counted against it.
struct MemoryRegistration {
  MemoryRegistration() { GlobalUse::SetShutdown(&handle, "Quillmar::Memory", &EmptyShutdown); }
  UseHandle handle;
};
MemoryRegistration g_memoryRegistration;

}  // namespace

uint32_t NameHash(const char* name) {
  uint32_t hash = kFnvPrime;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c != 0; ++c) {
    hash = (hash ^ *c) * kFnvPrime;
  }
  // 0 marks an empty slot, so no name may hash to it.
  return hash == 0 ? 1 : hash;
}

Entry* Registry::NewEntry(const char* name) {
  if (m_entryCount >= kMaxEntries) {
    // No room: every further name shares the overflow entry, which holds no shutdown function.
    m_overflow.name = "";
    m_overflow.index = static_cast<uint16_t>(kMaxEntries);
    return &m_overflow;
  }
  Entry& entry = m_entries[m_entryCount];
  entry.index = m_entryCount++;
  // Long names are cut, keeping a byte for the terminator: with 1000 bytes filled, room is 24, so
  // 23 characters fit and the fill becomes 1024; later names are empty. Lookup compares hashes, so
  // a cut name is still found.
  const size_t room = kNamePoolSize - m_poolFill;
  if (room == 0) {
    entry.name = "";
  } else {
    const size_t length = std::min(std::strlen(name), room - 1);
    std::memcpy(m_pool + m_poolFill, name, length);
    m_pool[m_poolFill + length] = '\0';
    entry.name = m_pool + m_poolFill;
    m_poolFill += length + 1;
  }
  entry.uses = 0;
  entry.shutdown = &EmptyShutdown;
  entry.dependencyCount = 0;
  entry.dependencies = nullptr;
  return &entry;
}

// Probes linearly from the home slot, wrapping from 63 to 0. Slots are never emptied, so the first
// empty one proves the name absent.
Entry* Registry::Find(const char* name) {
  const uint32_t hash = NameHash(name != nullptr ? name : "");
  const size_t home = hash % kHashSlots;
  for (size_t probe = 0; probe < kHashSlots; ++probe) {
    const Slot& slot = m_slots[(home + probe) % kHashSlots];
    if (slot.hash == 0) {
      break;
    }
    if (slot.hash == hash) {
      return slot.index < kMaxEntries ? &m_entries[slot.index] : &m_overflow;
    }
  }
  Entry* entry = NewEntry(name != nullptr ? name : "");
  // The overflow entry gets no slot, so a name that lands on it comes back here at each lookup.
  if (entry == &m_overflow) {
    return entry;
  }
  // The entry table is smaller than the slot table, so an empty slot always remains.
  for (size_t probe = 0; probe < kHashSlots; ++probe) {
    Slot& slot = m_slots[(home + probe) % kHashSlots];
    if (slot.hash == 0) {
      slot.hash = hash;
      slot.index = entry->index;
      ++m_usedSlots;
      break;
    }
  }
  return entry;
}

Entry* Registry::Use(const char* name) {
  Entry* entry = Find(name);
  ++entry->uses;
  return entry;
}

void Registry::Unuse(const char* name) {
  Entry* entry = Find(name);
  --entry->uses;
  Collect();
}

void Registry::AddDependency(const char* user, const char* used) {
  Entry* userEntry = Find(user);
  Entry* usedEntry = Find(used);
  if (userEntry == &m_overflow || usedEntry == &m_overflow) {
    return;
  }
  for (Link* link = userEntry->dependencies; link != nullptr; link = link->next) {
    if (link->used == usedEntry->index) {
      return;
    }
  }
  // Collect drops an entry's list but does not lower m_linkCount, so links are not reused.
  if (m_linkCount >= kMaxLinks) {
    return;
  }
  Link& link = m_links[m_linkCount++];
  link.used = usedEntry->index;
  link.next = userEntry->dependencies;
  userEntry->dependencies = &link;
  ++userEntry->dependencyCount;
  ++usedEntry->uses;
}

void Registry::SetShutdownByName(const char* name, ShutdownFunction function) {
  Entry* entry = Find(name);
  if (entry != &m_overflow) {
    entry->shutdown = function;
  }
}

// Sweeps until nothing more goes down. If A uses B and B's slot comes first, sweep one shuts A
// down and drops B from 1 to 0, sweep two shuts B down, and sweep three ends the loop.
void Registry::Collect() {
  bool changed = true;
  while (changed) {
    changed = false;
    for (const Slot& slot : m_slots) {
      if (slot.hash == 0 || slot.index >= kMaxEntries) {
        continue;
      }
      Entry& entry = m_entries[slot.index];
      if (entry.shutdown == nullptr || entry.uses > 0) {
        continue;
      }
      const ShutdownFunction shutdown = entry.shutdown;
      // Cleared before the call, so a Collect started inside the shutdown function skips this
      // entry.
      entry.shutdown = nullptr;
      shutdown();
      // Given back only after the shutdown has run, so the entries it depends on still count as
      // used meanwhile.
      for (Link* link = entry.dependencies; link != nullptr; link = link->next) {
        --m_entries[link->used].uses;
      }
      entry.dependencies = nullptr;
      entry.dependencyCount = 0;
      changed = true;
    }
  }
}

// Only the pointer is kept, so the name must outlive the handle.
UseHandle::UseHandle(const char* name) : m_name(name) {
  GlobalUse::Use(name);
}

UseHandle::~UseHandle() {
  if (m_name != nullptr) {
    GlobalUse::Unuse(m_name);
  }
}

GlobalUse::GlobalUse() {
  Use(kName);
}

GlobalUse::~GlobalUse() {
  Unuse(kName);
}

Registry& GlobalUse::Global() {
  return g_registry;
}

Entry* GlobalUse::Find(const char* name) {
  return g_registry.Find(name);
}

Entry* GlobalUse::Use(const char* name) {
  return g_registry.Use(name);
}

void GlobalUse::Unuse(const char* name) {
  g_registry.Unuse(name);
}

void GlobalUse::AddDependency(const char* user, const char* used) {
  g_registry.AddDependency(user, used);
}

void GlobalUse::SetShutdown(UseHandle* handle, const char* name, ShutdownFunction function) {
  handle->SetName(name);
  g_registry.Use(name);
  g_registry.SetShutdownByName(name, function);
}

void GlobalUse::SetShutdownByName(const char* name, ShutdownFunction function) {
  g_registry.SetShutdownByName(name, function);
}

void GlobalUse::Collect() {
  g_registry.Collect();
}

void GlobalUse::RegisterCore(UseHandle* handle) {
  handle->SetName(kName);
  Use(kName);
  AddDependency(kName, "Quillmar::File");
  AddDependency(kName, "Quillmar::Memory");
}

void RegisterWithTLS(UseHandle* handle, const char* name, ShutdownFunction function) {
  GlobalUse::SetShutdown(handle, name, function);
  GlobalUse::AddDependency(name, "Quillmar::Memory");
  GlobalUse::AddDependency(name, "Quillmar::ThreadLocalStorage");
}

void RegisterArchive(UseHandle* handle, ShutdownFunction archiveShutdown) {
  static constexpr const char* kArchive = "Quillmar::Kavex";
  GlobalUse::SetShutdown(handle, kArchive, archiveShutdown);
  GlobalUse::AddDependency(kArchive, "Quillmar::Memory");
  GlobalUse::AddDependency(kArchive, "Quillmar::File");
  GlobalUse::AddDependency(kArchive, "Quillmar::ThreadLocalStorage");
  GlobalUse::AddDependency(kArchive, "System_Kavex::IOStackManager");
  // Keeps memory up until thread-local storage is down. Repeating the pair is harmless, as
  // AddDependency skips an existing link.
  GlobalUse::AddDependency("Quillmar::ThreadLocalStorage", "Quillmar::Memory");
}

}  // namespace Quillmar::Using
