/*
 * Numbers paths through two maps: m_ids holds the id of each full path, m_names ties a name or
 * spelling to the hash of the path it stands for. Register fills both from the manifest, while
 * GetId answers callers and remembers their spellings. Neither map loses entries, so an id stays
 * valid once given.
 */
#include "archive/Packages/Streaming/PathIdTable.h"

#include <algorithm>
#include <limits>

#include "core/System/File/File.h"
#include "core/System/String/String.h"
#include "core/System/String/StringHash.h"

namespace Quillmar::Streaming {

namespace {

constexpr size_t kPathBuffer = 1024;

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

}  // namespace

PathKey::PathKey(const char* text)
    : hash(String::HashNoCase64(text)), text(text != nullptr ? text : "") {}

int32_t PathIdTable::NumberLocked(const PathKey& key) {
  auto found = m_ids.find(key.hash);
  if (found != m_ids.end()) return found->second.id;
  if (m_ids.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) return kNoId;
  // As nothing is erased, the size plus one is unused: ids run from 1 up to 2147483647.
  const int32_t id = static_cast<int32_t>(m_ids.size()) + 1;
  m_ids.emplace(key.hash, Numbered{key.text, id});
  return id;
}

int32_t PathIdTable::Register(const char* name, const char* resolvedPath) {
  if (name == nullptr || resolvedPath == nullptr) return kNoId;
  const PathKey nameKey(name);
  std::string resolved(resolvedPath, std::min(String::Length(resolvedPath), kPathBuffer - 1));
  std::replace(resolved.begin(), resolved.end(), '\\', '/');
  const PathKey pathKey(resolved.c_str());

  Lock::ScopedRecursiveLock lock(m_mutex);
  auto bound = m_names.find(nameKey.hash);
  if (bound != m_names.end()) {
    // A name keeps its first path. Registering it again with the same path gives the same id.
    if (bound->second.target != pathKey.hash) return kNoId;
  } else {
    m_names.emplace(nameKey.hash, Binding{nameKey.text, pathKey.hash});
  }
  return NumberLocked(pathKey);
}

// The key may be a full path or only a bound spelling, so both maps are asked, the ids first.
int32_t PathIdTable::KnownLocked(const PathKey& key) const {
  auto numbered = m_ids.find(key.hash);
  if (numbered != m_ids.end()) return numbered->second.id;
  auto bound = m_names.find(key.hash);
  if (bound == m_names.end()) return kNoId;
  auto target = m_ids.find(bound->second.target);
  return target != m_ids.end() ? target->second.id : kNoId;
}

int32_t PathIdTable::GetId(const char* path) {
  if (path == nullptr) return kNoId;
  const PathKey key(path);
  {
    Lock::ScopedRecursiveLock lock(m_mutex);
    const int32_t known = KnownLocked(key);
    if (known != kNoId) return known;
  }

  // Made absolute without the mutex: the file stack may reach layers that take locks of their
  // own, and the table's mutex is the innermost lock.
  char absolute[kPathBuffer];
  if (!File::MakeAbsolutePath(path, absolute, sizeof absolute, false)) return kNoId;
  const size_t length = String::Length(absolute);
  // "/data/a/" and "/data/a" thus share one id.
  if (length > 0 && IsSeparator(absolute[length - 1])) absolute[length - 1] = '\0';
  String::ToLower(absolute);
  const PathKey canonical(absolute);

  Lock::ScopedRecursiveLock lock(m_mutex);
  // Another thread may have given the spelling its id meanwhile.
  const int32_t known = KnownLocked(key);
  if (known != kNoId) return known;
  int32_t id = kNoId;
  auto found = m_ids.find(canonical.hash);
  if (found != m_ids.end()) {
    id = found->second.id;
  } else if (m_frozen) {
    // A new spelling of a known path is still answered on a frozen table; only an unknown path
    // ends here, before anything is stored.
    return kNoId;
  } else {
    id = NumberLocked(canonical);
    if (id == kNoId) return kNoId;
  }
  // The next lookup of this spelling is answered in the first hold, without the file call.
  m_names.emplace(key.hash, Binding{key.text, canonical.hash});
  return id;
}

void PathIdTable::SetFrozen(bool frozen) {
  Lock::ScopedRecursiveLock lock(m_mutex);
  m_frozen = frozen;
}

bool PathIdTable::IsFrozen() {
  Lock::ScopedRecursiveLock lock(m_mutex);
  return m_frozen;
}

}  // namespace Quillmar::Streaming
