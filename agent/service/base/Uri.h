// Resource keys.
//
// Uri is the key of everything reachable through the Vedev's local interface: tree nodes,
// composite children, database entries, agent.db members, router look-ups and named events. A
// key carries its path text (case kept, never normalised) and a persistent flag (whether the
// resource under it is written to agent.db), but keys are ordered by a 64-bit FNV-1a hash of the
// path with its ASCII letters upper-cased, read as a signed integer: "/" (top bit set) sorts
// before "/gamesession". That order is the order of every map of keys and of agent.db's members.
//
// Equality: two keys are equal when their hashes are equal AND their paths are equal ignoring
// ASCII case. The hash alone would let two different paths that happen to hash alike name one
// resource; comparing the folded text as well keeps them apart while the hash stays the order
// (keys with one hash then sort by their folded text).
//
// A value type; copy and move freely. Not synchronised: share a key between threads only to read.
#pragma once

#include <cstdint>
#include <string>

namespace Vedev {

class Uri {
 public:
  Uri() : Uri("") {}
  Uri(const char* path, bool persistent = false);         // NOLINT(google-explicit-constructor)
  Uri(const std::string& path, bool persistent = false);  // NOLINT(google-explicit-constructor)

  // The FNV-1a 64-bit hash of `text` with a-z upper-cased (other bytes unchanged); a null text
  // hashes like the empty one (the offset basis).
  static uint64_t Hash(const char* text);

  // Appends `other`'s path as one component: "/" + other unless this path already ends in "/";
  // an empty path becomes "/" + other. The other path is not inspected, so "/x" appended to
  // "/agent" gives "/agent//x". The result is persistent only when both keys were.
  Uri& Append(const Uri& other);
  Uri operator+(const Uri& other) const;
  // The hash of the key that Append(other) would make, and whether `joined` equals that key,
  // without making it: for a run of many look-ups of children (the database load).
  uint64_t AppendedHash(const Uri& other) const;
  bool IsAppended(const Uri& other, const Uri& joined) const;

  // The key of the path before the last "/" (same flag), or the empty path (not persistent)
  // when there is none. The parent of "/agent" is the empty path.
  Uri Parent() const;
  // The key of the text after the last "/" (same flag), or a copy when there is none.
  Uri LastComponent() const;

  uint64_t GetHash() const { return m_hash; }
  const std::string& GetPath() const { return m_path; }
  const char* c_str() const { return m_path.c_str(); }
  bool IsPersistent() const { return m_persistent; }
  void SetPersistent(bool persistent) { m_persistent = persistent; }

  // Compares by the hash read as signed, then by the case-folded path.
  int Compare(const Uri& other) const;
  bool operator==(const Uri& other) const { return Compare(other) == 0; }
  bool operator!=(const Uri& other) const { return Compare(other) != 0; }
  bool operator<(const Uri& other) const { return Compare(other) < 0; }
  bool operator>(const Uri& other) const { return Compare(other) > 0; }
  bool operator<=(const Uri& other) const { return Compare(other) <= 0; }
  bool operator>=(const Uri& other) const { return Compare(other) >= 0; }

 private:
  uint64_t m_hash = 0;
  std::string m_path;
  bool m_persistent = false;
};

}  // namespace Vedev
