/*
 * Keeps registry values in memory and moves them from and to preference files. MapKey turns key,
 * name and flags into a display key and a file path; LookupValue answers from m_values or reads
 * the file first, and FindOrCreateValue builds on it for saves. Clearing leaves an entry of type
 * kNone, which hides the value and still makes Flush visit its file. Flush groups the values by
 * file, writes or deletes the files and forgets what was read. No function here takes the lock:
 * the caller holds it until it is done with a returned pointer.
 */
#include "shared/Registry/RegistryCache.h"

#include <strings.h>

#include <string_view>
#include <vector>

#include "core/System/File/File.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/File/Replace.h"
#include "core/System/Memory/Memory.h"
#include "platform/FileModes.h"
#include "platform/KnownFolders.h"
#include "shared/System/Report.h"

using Quillmar::Registry::PreferenceRecord;
using Quillmar::Registry::RegistryValue;

namespace {

constexpr size_t kMaxText = 1023;
constexpr const char* kFilePrefix = "com.quillmar.";
constexpr const char* kFileSuffix = ".prefs";

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// The file at `path`, or one in its folder whose name differs only in case: on a file system
// that tells case apart, a key written as "Foo" and read as "FOO" still finds its file.
std::string ExistingName(const std::string& path) {
  // An exact match wins and spares the search through the folder.
  if (Quillmar::File::GetFileType(path.c_str()) != Quillmar::File::kKindMissing) return path;
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return path;
  struct Search {
    std::string name;
    std::string found;
  } search{path.substr(slash + 1), {}};
  // The callback captures nothing and reaches its state through the entry's context. It returns
  // true to go on and false to stop at the first match; folders are passed over.
  Quillmar::File::ProcessDirFast(
      path.substr(0, slash).c_str(), &search,
      [](const Quillmar::File::DirEntry* entry) {
        Search* s = static_cast<Search*>(entry->context);
        if (entry->isFolder || strcasecmp(entry->name, s->name.c_str()) != 0) return true;
        s->found = entry->name;
        return false;
      },
      true);
  return search.found.empty() ? path : path.substr(0, slash + 1) + search.found;
}

// Makes the folder with its missing parents; the folders made get `mode` (bits are added to what
// the process's file-creation mask left).
bool MakeFolders(const std::string& folder, uint32_t mode) {
  // Starts at 1 so that a leading slash does not give an empty prefix. For "/a/b" the prefixes are
  // "/a" at 2 and "/a/b" at 4, where the end of the text counts like a slash. Folders that exist
  // already keep their mode.
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at < folder.size() && folder[at] != '/') continue;
    const std::string prefix = folder.substr(0, at);
    if (Quillmar::File::IsDirectory(prefix.c_str())) continue;
    if (!Quillmar::File::CreateDirectory(prefix.c_str(), false, false)) return false;
    Quillmar::Platform::AddModeBits(prefix,
                                    [mode](const Quillmar::Platform::ModeEntry&) { return mode; });
  }
  return true;
}

}  // namespace

// Neither of "Foo" and "FOO" is less than the other, so a container ordered by this treats them as
// one key.
bool KRegNoCaseLess::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

// A root: its word, the first character of that word (which a display key starts with), the
// base folder, the sub-folder, and the mode of the folders a flush makes. The shared roots'
// folders are never made writable for others: they lie in the user's own settings.
struct KRegCompat::Root {
  const char* word;
  char letter;
  bool shared;
  const char* subFolder;
  uint32_t mode;
};

// The roots are static, so the references and pointers handed out stay valid. Flags with both bits
// set, such as 6, give the first root.
const KRegCompat::Root& KRegCompat::RootOf(uint32_t flags) {
  static const Root kSorvendale{"Sorvendale", 'S', true, "/Sorvendale", 0775};
  static const Root kLocalMachine{"Local Machine", 'L', true, "/Quillmar", 0775};
  static const Root kCurrentUser{"Current User", 'C', false, "", 0775};
  if (flags & 2) return kSorvendale;
  if (flags & 4) return kLocalMachine;
  return kCurrentUser;
}

// Goes through RootOf with one flag value per root, so a new root needs its value in this list and
// a first letter of its own. The letter must match in case.
const KRegCompat::Root* KRegCompat::RootOfLetter(char letter) {
  for (uint32_t flags : {2u, 4u, 0u})
    if (RootOf(flags).letter == letter) return &RootOf(flags);
  return nullptr;
}

const char* KRegCompat::RootWord(uint32_t flags) {
  return RootOf(flags).word;
}

KRegCompat& KRegCompat::Instance() {
  // Created on first use and never deleted, so it can still be used while other static objects are
  // destroyed at exit.
  static KRegCompat* const instance = new KRegCompat();
  return *instance;
}

std::string KRegCompat::RootFolder(const Root& root) {
  if (!m_foldersKnown) {
    // Set before the lookup, so a failure is remembered too and is not tried again until Reset.
    m_foldersKnown = true;
    std::string settings;
    if (Quillmar::Platform::GetKnownFolder(Quillmar::Platform::KnownFolder::kConfig, &settings)) {
      m_prefsFolder = settings;
      m_sharedFolder = settings + "/Shared";
      // Creation may fail simply because the folder exists, so only a path that is no folder
      // afterwards counts as a failure. The shared roots then have no folder, while the current
      // user's root still works.
      if (!Quillmar::File::CreateDirectory(m_sharedFolder.c_str(), true, false) &&
          !Quillmar::File::IsDirectory(m_sharedFolder.c_str()))
        m_sharedFolder.clear();
    }
  }
  const std::string& base = root.shared ? m_sharedFolder : m_prefsFolder;
  return base.empty() ? std::string() : base + root.subFolder;
}

bool KRegCompat::MapKey(const char* key, const char* name, uint32_t flags, std::string* displayKey,
                        std::string* filePath) {
  // The results may be used only after true: a later check can fail when *displayKey is already
  // filled.
  if (key == nullptr || name == nullptr || key[0] == '\0' || name[0] == '\0') return false;
  const Root& root = RootOf(flags);
  const std::string keyText = key;
  *displayKey = std::string(root.word) + "\\" + keyText + "\\" + name;
  if (displayKey->size() > kMaxText) return false;
  // For the key "Foo\Video" this is "Foo"; a key without a backslash is taken whole. Keys below
  // one first component thus share a file.
  const std::string first = keyText.substr(0, keyText.find('\\'));
  if (first.find('/') != std::string::npos) return false;
  const std::string folder = RootFolder(root);
  // Without a folder the value can still live in the cache. The empty path tells LookupValue to
  // read nothing, and Flush reports the folder.
  if (folder.empty()) {
    filePath->clear();
    return true;
  }
  *filePath = folder + "/" + kFilePrefix + first + kFileSuffix;
  return filePath->size() <= kMaxText;
}

void KRegCompat::ReadFile(const std::string& path) {
  const std::string existing = ExistingName(path);
  // A file that does not exist yet is the normal first use: no problem is reported and nothing is
  // marked as damaged.
  if (Quillmar::File::GetFileType(existing.c_str()) == Quillmar::File::kKindMissing) return;
  std::vector<std::string> problems;
  std::vector<PreferenceRecord> records;
  char* text = nullptr;
  uint64_t size = 0;
  Quillmar::File::FileInfo info;
  // The size is checked before loading, so an oversized file never gets into memory.
  bool read = Quillmar::File::GetFileInfoByName(existing.c_str(), &info) &&
              static_cast<uint64_t>(info.size) <= Quillmar::Registry::kMaxPreferenceFileBytes;
  if (!read) {
    problems.push_back("not a file of at most 4 MiB");
  } else if (info.size == 0) {
    problems.push_back("empty");
    read = false;
  } else if (!Quillmar::File::LoadWholeFile(existing.c_str(), &text, &size, 0)) {
    problems.push_back("cannot be read");
    read = false;
  } else {
    read = Quillmar::Registry::ParsePreferences(std::string_view(text, size), &records, &problems);
    Quillmar::Memory::Free(text);
  }
  // Remembered under the name found on disk, which is also the name Flush works out, so that the
  // two match there. A file that only had single entries skipped is reported but not marked.
  if (!read) m_damaged.insert(existing);
  for (const std::string& problem : problems)
    Quillmar::Util::ReportProblem("Preference file %s: %s\n", existing.c_str(), problem.c_str());
  for (PreferenceRecord& record : records) {
    // What is cached already wins over the file, including a cleared value, which must not come
    // back.
    if (m_values.count(record.displayKey) == 0)
      m_values.emplace(std::move(record.displayKey), std::move(record.value));
  }
}

RegistryValue* KRegCompat::LookupValue(const char* key, const char* name, uint32_t flags) {
  std::string displayKey, filePath;
  if (!MapKey(key, name, flags, &displayKey, &filePath)) return nullptr;
  auto it = m_values.find(displayKey);
  if (it != m_values.end()) return &it->second;
  // insert reports true only for a path not yet in the set, so a file is read once until the next
  // flush, even if reading it fails.
  if (!filePath.empty() && m_loaded.insert(filePath).second) ReadFile(filePath);
  it = m_values.find(displayKey);
  // The value found may be a cleared one of type kNone; callers must look at the type.
  return it != m_values.end() ? &it->second : nullptr;
}

RegistryValue* KRegCompat::FindOrCreateValue(const char* key, const char* name, uint32_t flags) {
  // The lookup matters even for a new value: it reads the file first. Flush writes the file anew
  // from the cache alone, so values not read before would be lost.
  RegistryValue* value = LookupValue(key, name, flags);
  if (value == nullptr) {
    std::string displayKey, filePath;
    if (!MapKey(key, name, flags, &displayKey, &filePath)) return nullptr;
    value = &m_values[displayKey];
  }
  *value = RegistryValue();
  return value;
}

void KRegCompat::ClearValue(const std::string& displayKey) {
  const auto it = m_values.find(displayKey);
  // Emptied, not erased: the entry keeps the file's old value from being read back and leads Flush
  // to the file, which is deleted if no other value remains.
  if (it != m_values.end()) it->second = RegistryValue();
}

void KRegCompat::ClearValuesBelow(const std::string& prefix) {
  for (auto& [displayKey, value] : m_values)
    if (StartsWithNoCase(displayKey, prefix)) value = RegistryValue();
}

// One file being written by a flush.
struct KRegCompat::Output {
  std::string path;
  std::vector<PreferenceRecord> records;
};

bool KRegCompat::Flush() {
  // The files by root and first key component; case is ignored like the file names'.
  std::map<std::string, Output, KRegNoCaseLess> outputs;
  bool ok = true;
  for (auto& [displayKey, value] : m_values) {
    // In "Local Machine\Ironspire II Retail\Flags" the backslashes are at 13 and 33. The first 33
    // characters name the group, and the 19 between the two name the file.
    const size_t first = displayKey.find('\\');
    const size_t second = first == std::string::npos ? first : displayKey.find('\\', first + 1);
    if (second == std::string::npos) continue;
    const Root* root = RootOfLetter(displayKey[0]);
    if (root == nullptr) continue;
    const std::string rootAndKey = displayKey.substr(0, second);
    auto it = outputs.find(rootAndKey);
    if (it == outputs.end()) {
      const std::string folder = RootFolder(*root);
      if (folder.empty() || !MakeFolders(folder, root->mode)) {
        Quillmar::Util::ReportProblem("Preference folder of %s cannot be made\n",
                                      rootAndKey.c_str());
        ok = false;
        continue;
      }
      Output output;
      output.path = ExistingName(folder + "/" + kFilePrefix +
                                 displayKey.substr(first + 1, second - first - 1) + kFileSuffix);
      it = outputs.emplace(rootAndKey, std::move(output)).first;
    }
    // Cleared values have created their Output above but add no record, so an output without
    // records means that the file should go.
    if (value.type != RegistryValue::kNone)
      it->second.records.push_back(PreferenceRecord{displayKey, std::move(value)});
  }
  std::set<std::string> damaged;
  // Taken over before the writing, so the marks last for one flush. A file that stays damaged is
  // marked again when it is next read.
  damaged.swap(m_damaged);
  // The values have been moved into the outputs, so the cache is emptied whether or not the
  // writing below succeeds, and the next lookup reads the files again.
  m_values.clear();
  m_loaded.clear();

  for (const auto& [rootAndKey, output] : outputs) {
    const char* path = output.path.c_str();
    const bool present = Quillmar::File::GetFileType(path) != Quillmar::File::kKindMissing;
    if (output.records.empty()) {
      if (present && !Quillmar::File::Delete(path)) {
        Quillmar::Util::ReportProblem("Preference file %s cannot be deleted\n", path);
        ok = false;
      }
      continue;
    }
    // The file may have vanished since it was read, and then there is nothing to keep aside.
    if (present && damaged.count(output.path) != 0) {
      const std::string kept = output.path + ".damaged";
      if (!Quillmar::File::MoveOver(path, kept.c_str())) {
        Quillmar::Util::ReportProblem("Damaged preference file %s cannot be kept aside\n", path);
        ok = false;
        continue;  // not written over: what it held may still be recovered
      }
    }
    // Written beside and renamed over: a crash during the flush leaves the old file or the new.
    if (!Quillmar::File::ReplaceData(path, Quillmar::Registry::PreferenceText(output.records))) {
      Quillmar::Util::ReportProblem("Preference file %s cannot be written\n", path);
      ok = false;
    }
  }
  return ok;
}

void KRegCompat::Reset() {
  m_values.clear();
  m_loaded.clear();
  m_damaged.clear();
  // Makes the next RootFolder call ask for the settings folder again.
  m_foldersKnown = false;
  m_sharedFolder.clear();
  m_prefsFolder.clear();
}
