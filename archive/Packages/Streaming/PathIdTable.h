// File ids of streamed paths.
//
// Every streamed file is known inside the streaming code by a small number: the manifest keeps
// its file entries under their ids, the storage tracker one record per id, and the streaming
// file layer turns each path it is asked about into an id first. A PathIdTable hands these ids
// out. It maps both the names a manifest gives its files and the local paths those names
// resolve to onto ids, ignoring letter case, and it can be frozen so that paths the manifest
// does not know get no id at all.
//
// One table belongs to each ManifestInfo, is made with it and outlives the manifest's Reset, so
// ids once given stay valid for the manifest object's life.
//
// Threads: any. One recursive mutex guards both maps and the frozen flag. In the streaming
// layer's lock order the table is innermost: nothing else is locked while its mutex is held,
// so GetId makes a new spelling absolute (a file-stack call) between two holds of it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/System/Lock/Mutex.h"

namespace Quillmar::Streaming {

// A path as a key: the 64-bit FNV-1a hash of the text with every character upper-cased, and the
// text itself. Keys compare by the hash alone, so lookups ignore letter case (and two different
// texts of the same hash count as one key).
struct PathKey {
  explicit PathKey(const char* text);

  uint64_t hash;
  std::string text;
};

class PathIdTable {
 public:
  // "No id": matches no file entry.
  static constexpr int32_t kNoId = -1;

  PathIdTable() = default;
  PathIdTable(const PathIdTable&) = delete;
  PathIdTable& operator=(const PathIdTable&) = delete;

  // Binds the name to the resolved path ('\' read as '/', at most 1023 characters) and answers
  // the path's id, giving it the next id when it has none. kNoId when the name is already bound
  // to another path, or for a null text. Works on a frozen table too.
  int32_t Register(const char* name, const char* resolvedPath);

  // The id of a path as a caller gives it: relative or absolute, either separator, any letter
  // case, with or without one trailing separator. A path not seen before is made absolute (once;
  // the spelling is remembered) and, unless the table is frozen, gets the next id. kNoId for a
  // null path, one that cannot be made absolute, or an unknown one on a frozen table (which then
  // stays unchanged).
  int32_t GetId(const char* path);

  void SetFrozen(bool frozen);
  bool IsFrozen();

  // The table's mutex, for the manifest's additions that must not interleave with a lookup.
  Lock::RecursiveMutex& Mutex() { return m_mutex; }

 private:
  struct Binding {
    std::string text;  // the name or spelling as first given
    uint64_t target;   // hash of the key in m_ids it stands for
  };
  struct Numbered {
    std::string text;
    int32_t id;
  };

  // The id of `key`, giving it the next one when it has none; kNoId when the ids ran out.
  int32_t NumberLocked(const PathKey& key);
  // The id of `key` as an id key or as a bound name; kNoId when it has none.
  int32_t KnownLocked(const PathKey& key) const;

  Lock::RecursiveMutex m_mutex;
  std::map<uint64_t, Binding> m_names;  // guarded by m_mutex
  std::map<uint64_t, Numbered> m_ids;   // guarded by m_mutex
  bool m_frozen = false;                // guarded by m_mutex
};

}  // namespace Quillmar::Streaming
