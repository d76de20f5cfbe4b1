// The enumerators behind Enumerator.h (whose comment gives their contract): a Kavex archive's
// name list, in name order or block order, and a folder archive's disk.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/Enumerator.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/ArchiveWriter.h"
#include "core/System/File/FileHelpers.h"

namespace Quillmar::Kavex {

class Enumerator {
 public:
  Enumerator(ArchivePtrLock archive, uint32_t flags)
      : m_archive(std::move(archive)), m_flags(flags) {}
  virtual ~Enumerator() = default;
  Enumerator(const Enumerator&) = delete;
  Enumerator& operator=(const Enumerator&) = delete;

  virtual bool Reset() = 0;
  virtual int Next(char* buffer, uint32_t capacity) = 0;
  virtual bool AddName(const char* path) { return false; }
  // '/' turned to '\', at most 1023 bytes, ending with '\' when not empty.
  virtual void SetBasePath(const char* path);

 protected:
  ArchivePtrLock m_archive;
  uint32_t m_flags;
  std::string m_base;
};

class KVXEnumerator : public Enumerator {
 public:
  using Enumerator::Enumerator;
  ~KVXEnumerator() override;
  bool Reset() override;
  int Next(char* buffer, uint32_t capacity) override;
  bool AddName(const char* path) override;
  void SetBasePath(const char* path) override;

 protected:
  bool Acquire();

  bool m_complete = false;
  bool m_acquired = false;
  std::vector<NamePair> m_sequence;
  size_t m_position = 0;
  std::set<std::string> m_folders;  // upper-cased
};

class KVXEnumeratorBlockOrder final : public KVXEnumerator {
 public:
  using KVXEnumerator::KVXEnumerator;
  bool Reset() override;
};

class OnDiskEnumerator final : public Enumerator {
 public:
  using Enumerator::Enumerator;
  bool Reset() override;
  int Next(char* buffer, uint32_t capacity) override;

 private:
  // The path beyond the base path, '/' turned to '\'.
  std::string Relative(const std::string& path) const;
  Quillmar::File::DirectoryWalker m_walker;
};

}  // namespace Quillmar::Kavex
