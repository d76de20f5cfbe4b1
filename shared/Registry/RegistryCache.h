// The state of the registry emulation behind KRegCompat.h: the value cache, the set of files read
// since the last flush, and the roots' folders. Internal to this module.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "shared/Registry/PreferenceFile.h"

// Orders texts ignoring ASCII case.
struct KRegNoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

class KRegCompat {
 public:
  // The process-wide instance; never destroyed.
  static KRegCompat& Instance();

  // Every call below is made with this lock held.
  std::mutex& Lock() { return m_mutex; }

  // The display key and file path of a value (file "" when the root's folder is unknown). False
  // for names the registry refuses (see KRegCompat.h).
  bool MapKey(const char* key, const char* name, uint32_t flags, std::string* displayKey,
              std::string* filePath);
  // The cached value, reading its file first when it was not read since the last flush; null
  // when there is none (or the names are refused).
  Quillmar::Registry::RegistryValue* LookupValue(const char* key, const char* name, uint32_t flags);
  // LookupValue, else a new cleared value in the cache; the value's bytes are cleared either way.
  // Null for refused names.
  Quillmar::Registry::RegistryValue* FindOrCreateValue(const char* key, const char* name,
                                                       uint32_t flags);
  // Clears the cached value of the display key, if any (its file is not read).
  void ClearValue(const std::string& displayKey);
  // Clears every cached value whose display key begins with the prefix, ignoring case.
  void ClearValuesBelow(const std::string& prefix);
  // The root word of the flags.
  static const char* RootWord(uint32_t flags);

  bool Flush();
  void Reset();

 private:
  struct Root;
  struct Output;
  static const Root& RootOf(uint32_t flags);
  static const Root* RootOfLetter(char letter);
  // The root's folder ("" when unknown); the base folders are worked out once.
  std::string RootFolder(const Root& root);
  void ReadFile(const std::string& path);

  std::mutex m_mutex;
  std::map<std::string, Quillmar::Registry::RegistryValue, KRegNoCaseLess> m_values;
  std::set<std::string, KRegNoCaseLess> m_loaded;
  std::set<std::string> m_damaged;  // files read since the last flush that could not be
  bool m_foldersKnown = false;
  std::string m_sharedFolder;  // "<settings>/Shared", made when first worked out
  std::string m_prefsFolder;   // "<settings>"
};
