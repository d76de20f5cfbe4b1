#include "archive/Packages/Kavex/Enumerator.h"

#include <algorithm>
#include <cstring>

#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/Enumerators.h"
#include "archive/Packages/Kavex/internal/NameLookup.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/String/String.h"

namespace Quillmar::Kavex {

namespace {

std::string Upper(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Copies text into the buffer; false when it does not fit (length at least the capacity).
bool CopyOut(const std::string& text, char* buffer, uint32_t capacity) {
  if (text.size() >= capacity) return false;
  if (buffer != nullptr) std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

void Enumerator::SetBasePath(const char* path) {
  m_base = path != nullptr ? path : "";
  if (m_base.size() > kArchivePathMax) m_base.resize(kArchivePathMax);
  std::replace(m_base.begin(), m_base.end(), '/', '\\');
  if (!m_base.empty() && m_base.back() != '\\') m_base.push_back('\\');
}

// ---- Kavex archives ----
KVXEnumerator::~KVXEnumerator() {
  if (!m_acquired || !m_archive) return;
  Quillmar::Lock::ScopedRecursiveLock lock(m_archive->mutexes[0]);
  ReleaseNameList(m_archive.Get());
}

void KVXEnumerator::SetBasePath(const char* path) {
  Enumerator::SetBasePath(path);
  m_folders.clear();
  m_folders.insert(Upper(m_base.empty() ? m_base : m_base.substr(0, m_base.size() - 1)));
}

bool KVXEnumerator::Acquire() {
  Quillmar::Lock::ScopedRecursiveLock lock(m_archive->mutexes[0]);
  if (!m_acquired) {
    m_complete = AcquireNameList(m_archive.Get());
    m_acquired = true;
  }
  m_sequence = WriteStateOf(m_archive.Get()).nameList->pairs;
  m_position = 0;
  return m_complete;
}

bool KVXEnumerator::Reset() {
  return Acquire();
}

bool KVXEnumeratorBlockOrder::Reset() {
  Acquire();
  m_sequence.erase(std::remove_if(m_sequence.begin(), m_sequence.end(),
                                  [](const NamePair& p) { return p.blockIndex == 0xFFFFFFFF; }),
                   m_sequence.end());
  std::stable_sort(m_sequence.begin(), m_sequence.end(), [](const NamePair& a, const NamePair& b) {
    return a.blockIndex < b.blockIndex;
  });
  return true;
}

bool KVXEnumerator::AddName(const char* path) {
  m_folders.clear();
  m_position = 0;
  std::string folder = path != nullptr ? path : "";
  std::replace(folder.begin(), folder.end(), '/', '\\');
  if (!folder.empty()) folder.pop_back();
  m_folders.insert(Upper(folder));
  return true;
}

int KVXEnumerator::Next(char* buffer, uint32_t capacity) {
  const size_t baseLength = m_base.size();
  for (; m_position < m_sequence.size(); ++m_position) {
    const NamePair& pair = m_sequence[m_position];
    const std::string& name = pair.name;
    if (pair.blockIndex == 0xFFFFFFFF || name.size() < baseLength ||
        Quillmar::String::CompareNoCaseN(name.c_str(), m_base.c_str(), baseLength) != 0) {
      continue;
    }
    const std::string beyond = name.substr(baseLength);
    if ((m_flags & kEnumerateFolders) != 0) {
      std::string candidate = name;
      std::string passed;
      bool found = false;
      for (;;) {
        const size_t cut = candidate.find_last_of('\\');
        if (cut == std::string::npos) break;  // reached the start of the name
        candidate.resize(cut);
        if (m_folders.count(Upper(candidate)) != 0) {
          found = !passed.empty();
          break;
        }
        passed = candidate;
      }
      if (found) {
        const std::string folder = passed.substr(std::min(passed.size(), baseLength));
        if (folder.size() >= capacity) {
          m_position = m_sequence.size();
          return kEnumerateBufferTooSmall;
        }
        m_folders.insert(Upper(passed));
        if ((m_flags & kEnumerateRecursive) == 0 && folder.find('\\') != std::string::npos) {
          continue;
        }
        CopyOut(folder, buffer, capacity);
        return kEnumerateFolder;
      }
    }
    if ((m_flags & (kEnumerateFiles | kEnumerateDeleted)) == 0) continue;
    if ((m_flags & kEnumerateRecursive) == 0 && beyond.find('\\') != std::string::npos) continue;
    uint64_t owner = 0;
    ArchiveRecord* record = nullptr;
    uint32_t index = 0;
    const int found = GetFileBlockEntry(m_archive->handle, name.c_str(), nullptr, 0x10, &owner,
                                        &record, &index, nullptr, -1);
    if (record != nullptr) ReleaseArchive(record);
    int code = kEnumerateFile;
    if (found == kFoundDeleted) {
      if ((m_flags & kEnumerateDeleted) == 0) continue;
      code = kEnumerateDeleteMarker;
    }
    if (!CopyOut(beyond, buffer, capacity)) {
      m_position = m_sequence.size();
      return kEnumerateBufferTooSmall;
    }
    ++m_position;
    return code;
  }
  return m_complete ? kEnumerateEnd : kEnumerateEndIncomplete;
}

// ---- Folder archives ----
std::string OnDiskEnumerator::Relative(const std::string& path) const {
  std::string base = m_base;
  std::replace(base.begin(), base.end(), '\\', '/');
  std::string out = path.compare(0, base.size(), base) == 0 ? path.substr(base.size()) : path;
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

bool OnDiskEnumerator::Reset() {
  m_walker = {};
  std::string folder = m_base;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  // A folder that is not there holds no names, as a base path with no names under it in a Kavex
  // archive: the same data set enumerates the same either way. A file in its place is refused.
  const int type = Quillmar::File::GetFileType(folder.c_str());
  if (type == Quillmar::File::kKindMissing) return true;
  if (type != Quillmar::File::kKindFolder) return false;
  bool grew = false;
  return Quillmar::File::ListDirectoryInto(&m_walker, folder.c_str(), &grew);
}

int OnDiskEnumerator::Next(char* buffer, uint32_t capacity) {
  for (;;) {
    while (!m_walker.files.empty()) {
      const std::string path = m_walker.files.front();
      m_walker.files.pop_front();
      if ((m_flags & kEnumerateFiles) == 0) continue;
      if (!CopyOut(Relative(path), buffer, capacity)) {
        m_walker = {};
        return kEnumerateBufferTooSmall;
      }
      return kEnumerateFile;
    }
    if (m_walker.folders.empty()) return kEnumerateEnd;
    const std::string folder = m_walker.folders.front();
    bool grew = false;
    if ((m_flags & kEnumerateRecursive) != 0) {
      Quillmar::File::ListDirectoryInto(&m_walker, folder.c_str(), &grew);
    }
    m_walker.folders.erase(std::find(m_walker.folders.begin(), m_walker.folders.end(), folder));
    if (grew) std::sort(m_walker.folders.begin(), m_walker.folders.end());
    if ((m_flags & kEnumerateFolders) != 0) {
      if (!CopyOut(Relative(folder), buffer, capacity)) {
        m_walker = {};
        return kEnumerateBufferTooSmall;
      }
      return kEnumerateFolder;
    }
  }
}

}  // namespace Quillmar::Kavex

namespace K = Quillmar::Kavex;

bool KFileOpenArchiveEnumerator(uint64_t handle, const char* path, uint32_t flags,
                                K::Enumerator** out) {
  *out = nullptr;
  K::ArchivePtrLock archive = K::ArchivePtrLock::Hold(handle);
  if (!archive) return false;
  char base[1025];
  Quillmar::File::PathJoin(base, sizeof base, archive->baseFolder.c_str(),
                           path != nullptr ? path : "");
  if (archive->IsView()) return KFileOpenArchiveEnumerator(archive->parentHandle, base, flags, out);
  if ((flags & (K::kEnumerateFiles | K::kEnumerateFolders)) == 0) {
    K::ReportError(K::KFILE_ERROR_INVALID_PARAMETER,
                   "KFileOpenArchiveEnumerator- KFILE_ERROR_INVALID_PARAMETER");
    return false;
  }
  std::unique_ptr<K::Enumerator> enumerator;
  if (!archive->file) {
    enumerator = std::make_unique<K::OnDiskEnumerator>(std::move(archive), flags);
  } else if ((flags & K::kEnumerateBlockOrder) != 0) {
    enumerator = std::make_unique<K::KVXEnumeratorBlockOrder>(std::move(archive), flags);
  } else {
    enumerator = std::make_unique<K::KVXEnumerator>(std::move(archive), flags);
  }
  enumerator->SetBasePath(base);
  if (!enumerator->Reset()) return false;
  *out = enumerator.release();
  return true;
}

int KFileEnumerateArchive(K::Enumerator* enumerator, char* buffer, uint32_t capacity) {
  return enumerator != nullptr ? enumerator->Next(buffer, capacity) : K::kEnumerateEnd;
}

bool KFileCloseArchiveEnumerator(K::Enumerator* enumerator) {
  delete enumerator;
  return true;
}

bool KFileSetArchiveEnumeratorPath(K::Enumerator* enumerator, const char* path) {
  if (enumerator == nullptr || !enumerator->AddName(path)) return false;
  enumerator->SetBasePath(path);
  return true;
}
