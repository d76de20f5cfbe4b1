// The component registry: the process-wide collection of the blueprints of one product kind,
// built from that product's component table (ComponentTables.h), which answers which of the
// product's components are installed and in which version.
//
//   Version::ComponentRegistry& registry = Version::ComponentRegistry::Instance(1);
//   std::vector<Version::VersionRecord> installed;
//   registry.FindAll(installed);
//
// Product kinds (Version.h): 0 none, 1 the main game, 2 the third game, 3 its test installation,
// 4 the second game, 5 the desktop client. The kind is fixed when the registry is created.
//
// Threads: every operation takes the registry's recursive lock, and holds it while blueprints
// read the disk (a search of a whole product reads a few hundred paths). Instance and Destroy
// are serialised with each other; Destroy deletes the registry, so it may run only when no
// other thread holds a reference from Instance (at the end of the process, or in tests).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "shared/Components/ComponentBlueprint.h"
#include "shared/Version/Version.h"

namespace Version {

class ComponentRegistry {
 public:
  // The process-wide registry, created and built for `productKind` on the first call; later
  // calls return the same registry whatever kind they pass.
  static ComponentRegistry& Instance(int32_t productKind);
  static ComponentRegistry& Instance() { return Instance(0); }
  // Deletes the process-wide registry; the next Instance creates a new one.
  static void Destroy();

  ComponentRegistry(const ComponentRegistry&) = delete;
  ComponentRegistry& operator=(const ComponentRegistry&) = delete;

  // Drops the blueprints and builds them again from the product's table (which reads the
  // registry emulation and, for the third game, its version folders).
  void Rebuild();
  // Appends a copy of the blueprint. True.
  bool Add(const ComponentBlueprint& blueprint);

  // The blueprint's FindInstalled under the registry lock.
  bool FindInstalled(const ComponentBlueprint& blueprint,
                     std::optional<VersionRecord>* record) const;
  // The first of the registry's blueprints with both codes that finds its component.
  bool Find(const ProgramCode& program, const ProgramCode& component,
            std::optional<VersionRecord>* record) const;
  bool IsInstalled(const ProgramCode& program, const ProgramCode& component) const;
  // Empties `records`, then appends the record of each blueprint that finds its component, in
  // the blueprints' order; true when at least one was found.
  bool FindAll(const std::vector<ComponentBlueprint>& blueprints,
               std::vector<VersionRecord>& records) const;
  // The same over the registry's own blueprints.
  bool FindAll(std::vector<VersionRecord>& records) const;

  int32_t ProductKind() const { return m_productKind; }
  // GetProgramCodeName of the product kind.
  const char* ProgramCodeName() const;
  // A copy of the blueprints, in their order.
  std::vector<ComponentBlueprint> Blueprints() const;

 private:
  explicit ComponentRegistry(int32_t productKind);

  mutable std::recursive_mutex m_lock;
  const int32_t m_productKind;
  std::vector<ComponentBlueprint> m_blueprints;  // guarded by m_lock
};

}  // namespace Version
