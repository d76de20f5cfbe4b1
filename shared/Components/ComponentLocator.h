// Component locators: each knows one place where a component may be installed and how to read
// the component records there (the reader of its kind, ComponentRecords.h).
//
//   AbsolutePathLocator    a fixed path
//   ProcessPathLocator     a path below the folder that holds the running program's bundle
//   RegistryPathLocator    a path below a folder kept as a file alias in the registry emulation
//                          (shared/Registry/KRegCompat.h), with an alternative root to fall back
//                          on
//
// Paths below a folder stay inside it (LocatorPath.h): a relative path that is absolute or
// climbs with "..", or that leads out of the folder through a symbolic link, gives no path.
//
// Locators are values: copied whole through Clone, owned by the blueprint that holds them
// (ComponentBlueprint.h). They keep no state between calls and report failure only by false and
// an empty path or list; nothing is logged. A locator may be used by one thread at a time; the
// registry emulation it reads is locked on its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shared/Version/Version.h"

namespace Version {

// The roots of a registry value reference.
inline constexpr int32_t kRegistryRootUser = 1;     // the current user's settings
inline constexpr int32_t kRegistryRootMachine = 2;  // the machine-wide settings
// The alternative root of a registry path locator that has none.
inline constexpr int32_t kNoAlternativeRoot = 6;

// A value of the registry emulation that holds a file alias of a folder. Only the roots 1 and 2
// ever read anything. Copied by value.
struct RegistryValueRef {
  // Every "/" of the key becomes a backslash (the registry's key separator).
  RegistryValueRef(int32_t root, std::string key, std::string valueName);

  // *folder := the folder the value names under `readRoot` (this reference's key and value
  // name); false with *folder empty when the root is not 1 or 2, the value is missing or not an
  // alias that resolves, or the folder is longer than kMaxLocatorPath (LocatorPath.h).
  bool ReadFolder(int32_t readRoot, std::string* folder) const;

  int32_t root;
  std::string key;
  std::string valueName;
};

// The base of the locators, and the locator with no place: its GetPath always fails.
class ComponentLocator {
 public:
  // kind: the reader (ComponentRecords.h); flags: kept and copied, read by nothing.
  ComponentLocator(int32_t kind, int32_t flags) : m_kind(kind), m_flags(flags) {}
  virtual ~ComponentLocator() = default;

  // The path where this locator looks; false (and `path` empty) when it has none.
  virtual bool GetPath(std::string& path) const;
  // A new copy of the same class and fields.
  virtual std::unique_ptr<ComponentLocator> Clone() const;
  // True unless the kind is 1.
  virtual bool IsUsable() const;
  // Empties the list, then runs the reader of the kind on the path; false when there is no path
  // or the reader finds nothing (records it completed before a fault are left in the list).
  virtual bool Locate(std::vector<VersionRecord>& records) const;

  int32_t Kind() const { return m_kind; }
  int32_t Flags() const { return m_flags; }

 protected:
  ComponentLocator(const ComponentLocator&) = default;
  ComponentLocator& operator=(const ComponentLocator&) = delete;

 private:
  int32_t m_kind;
  int32_t m_flags;
};

class AbsolutePathLocator final : public ComponentLocator {
 public:
  AbsolutePathLocator(std::string path, int32_t kind, int32_t flags)
      : ComponentLocator(kind, flags), m_path(std::move(path)) {}
  AbsolutePathLocator(const AbsolutePathLocator&) = default;

  // The stored path; always true.
  bool GetPath(std::string& path) const override;
  std::unique_ptr<ComponentLocator> Clone() const override;

 private:
  std::string m_path;
};

class ProcessPathLocator final : public ComponentLocator {
 public:
  ProcessPathLocator(std::string relativePath, int32_t kind, int32_t flags)
      : ComponentLocator(kind, flags), m_relativePath(std::move(relativePath)) {}
  ProcessPathLocator(const ProcessPathLocator&) = default;

  // The folder that holds the running program's bundle joined with the relative path, when
  // something exists there (for kind 6, at the archive's path before its '#').
  bool GetPath(std::string& path) const override;
  std::unique_ptr<ComponentLocator> Clone() const override;

 private:
  std::string m_relativePath;
};

class RegistryPathLocator final : public ComponentLocator {
 public:
  RegistryPathLocator(RegistryValueRef value, int32_t alternativeRoot, std::string relativePath,
                      int32_t kind, int32_t flags)
      : ComponentLocator(kind, flags),
        m_value(std::move(value)),
        m_alternativeRoot(alternativeRoot),
        m_relativePath(std::move(relativePath)) {}
  // No alternative root.
  RegistryPathLocator(RegistryValueRef value, std::string relativePath, int32_t kind, int32_t flags)
      : RegistryPathLocator(std::move(value), kNoAlternativeRoot, std::move(relativePath), kind,
                            flags) {}
  RegistryPathLocator(const RegistryPathLocator&) = default;

  // The folder of the value under its own root joined with the relative path; when that gives
  // none and the alternative root is below 6, the folder of the same key and value name under
  // the alternative root. False with `path` empty when neither gives a path inside its folder.
  bool GetPath(std::string& path) const override;
  std::unique_ptr<ComponentLocator> Clone() const override;

  const RegistryValueRef& Value() const { return m_value; }
  int32_t AlternativeRoot() const { return m_alternativeRoot; }
  const std::string& RelativePath() const { return m_relativePath; }

 private:
  RegistryValueRef m_value;
  int32_t m_alternativeRoot;
  std::string m_relativePath;
};

}  // namespace Version
