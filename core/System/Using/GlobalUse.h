// The global use registry: a process-wide registry of named subsystems that tears modules down
// in dependency order.
//
// Each module registers itself by name while static data is set up, through a static UseHandle,
// with a shutdown function and the entries it uses. Objects that need a module hold a use of its
// entry; when the last use of an entry is given back, Collect calls its shutdown function and
// gives back its own uses of the entries it depended on, so a module that uses another goes down
// first. An entry is shut down once in the life of the process.
//
// The registry is a set of fixed tables (nothing is allocated) and takes no lock: registrations
// happen before the program's threads start, and uses are taken and given back on the main-loop
// thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quillmar::Using {

using ShutdownFunction = void (*)();

// Table sizes.
inline constexpr size_t kHashSlots = 64;
inline constexpr size_t kMaxEntries = 32;
inline constexpr size_t kMaxLinks = 128;
inline constexpr size_t kNamePoolSize = 1024;

// The name hash: h = 0x01000193; h = (h ^ c) * 0x01000193 per byte (mod 2^32); 0 becomes 1.
// Names with one hash are one entry.
uint32_t NameHash(const char* name);

struct Link {
  uint16_t used = 0;  // index of the used entry
  Link* next = nullptr;
};

struct Entry {
  const char* name = nullptr;  // in the name pool
  uint16_t index = 0;
  int16_t uses = 0;
  ShutdownFunction shutdown = nullptr;  // a new entry gets an empty function; null once called
  uint16_t dependencyCount = 0;
  Link* dependencies = nullptr;
};

// The tables of one registry. The process has one (behind GlobalUse); tests make their own.
// Constant-initialised and never destroyed, so static handles may use it at any point of
// static set-up or exit.
class Registry {
 public:
  constexpr Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // The entry of `name`, added (uses 0, empty shutdown) when absent. When the entry table is
  // full the answer is the overflow entry, which is never shut down.
  Entry* Find(const char* name);
  Entry* Use(const char* name);
  void Unuse(const char* name);
  // Records that `user` uses `used` once: a new pair adds a link and a use of `used`. A pair
  // that would need a link past the table's end is not recorded.
  void AddDependency(const char* user, const char* used);
  void SetShutdownByName(const char* name, ShutdownFunction function);
  // Shuts down, sweep after sweep in hash-slot order, every entry whose uses are 0 or less and
  // whose shutdown is still set, giving back its uses of its dependencies.
  void Collect();

  size_t EntryCount() const { return m_entryCount; }
  size_t LinkCount() const { return m_linkCount; }

 private:
  struct Slot {
    uint32_t hash = 0;
    uint16_t index = 0;
  };
  Entry* NewEntry(const char* name);

  Slot m_slots[kHashSlots]{};
  Entry m_entries[kMaxEntries]{};
  Entry m_overflow{};
  Link m_links[kMaxLinks]{};
  char m_pool[kNamePoolSize]{};
  uint16_t m_entryCount = 0;
  uint16_t m_linkCount = 0;
  uint16_t m_usedSlots = 0;
  size_t m_poolFill = 0;
};

// A use of one entry: the entry's name. Its destructor gives the use back (Unuse), so a static
// handle keeps its module up until static data is torn down, in reverse order of construction.
// Not copyable.
class UseHandle {
 public:
  // An empty handle, filled by SetShutdown and the Register... functions.
  constexpr UseHandle() = default;
  // Takes a plain use of `name`.
  explicit UseHandle(const char* name);
  ~UseHandle();
  UseHandle(const UseHandle&) = delete;
  UseHandle& operator=(const UseHandle&) = delete;

  const char* Name() const { return m_name; }
  void SetName(const char* name) { m_name = name; }

 private:
  const char* m_name = nullptr;
};

// The base of long-lived objects that must keep the file and memory modules alive: holds a use
// of "Quillmar::Using::GlobalUse" while it lives. The static functions work on the process's
// registry.
class GlobalUse {
 public:
  static constexpr const char* kName = "Quillmar::Using::GlobalUse";

  GlobalUse();
  virtual ~GlobalUse();
  GlobalUse(const GlobalUse&) = delete;
  GlobalUse& operator=(const GlobalUse&) = delete;

  static Entry* Find(const char* name);
  static Entry* Use(const char* name);
  static void Unuse(const char* name);
  static void AddDependency(const char* user, const char* used);
  // Stores `name` in the handle, takes a use and sets the entry's shutdown function.
  static void SetShutdown(UseHandle* handle, const char* name, ShutdownFunction function);
  static void SetShutdownByName(const char* name, ShutdownFunction function);
  static void Collect();
  // Registers "Quillmar::Using::GlobalUse" in the handle: a use, and uses of "Quillmar::File"
  // and "Quillmar::Memory".
  static void RegisterCore(UseHandle* handle);

  // The process's registry.
  static Registry& Global();
};

// SetShutdown, then records that the entry uses "Quillmar::Memory" and
// "Quillmar::ThreadLocalStorage".
void RegisterWithTLS(UseHandle* handle, const char* name, ShutdownFunction function);
// Registers "Quillmar::Kavex" with the archive layer's shutdown function: it uses
// "Quillmar::Memory", "Quillmar::File", "Quillmar::ThreadLocalStorage" and
// "System_Kavex::IOStackManager"; also records that "Quillmar::ThreadLocalStorage" uses
// "Quillmar::Memory". The archive layer passes its own shutdown.
void RegisterArchive(UseHandle* handle, ShutdownFunction archiveShutdown);

}  // namespace Quillmar::Using
