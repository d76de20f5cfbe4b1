#include "shared/Components/ComponentRegistry.h"

#include <memory>

#include "shared/Components/ComponentTables.h"

namespace Version {

namespace {

struct ProcessRegistry {
  std::mutex mutex;
  std::unique_ptr<ComponentRegistry> registry;  // guarded by mutex
};

ProcessRegistry& Process() {
  static ProcessRegistry* const process = new ProcessRegistry();
  return *process;
}

}  // namespace

ComponentRegistry& ComponentRegistry::Instance(int32_t productKind) {
  ProcessRegistry& process = Process();
  std::lock_guard<std::mutex> lock(process.mutex);
  if (process.registry == nullptr) process.registry.reset(new ComponentRegistry(productKind));
  return *process.registry;
}

void ComponentRegistry::Destroy() {
  ProcessRegistry& process = Process();
  std::lock_guard<std::mutex> lock(process.mutex);
  process.registry.reset();
}

ComponentRegistry::ComponentRegistry(int32_t productKind) : m_productKind(productKind) {
  Rebuild();
}

void ComponentRegistry::Rebuild() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_blueprints.clear();
  ComponentBlueprints built;
  BuildProductBlueprints(m_productKind, built);
  for (const auto& blueprint : built) Add(*blueprint);
}

bool ComponentRegistry::Add(const ComponentBlueprint& blueprint) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_blueprints.push_back(blueprint);
  return true;
}

bool ComponentRegistry::FindInstalled(const ComponentBlueprint& blueprint,
                                      std::optional<VersionRecord>* record) const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return blueprint.FindInstalled(record);
}

bool ComponentRegistry::Find(const ProgramCode& program, const ProgramCode& component,
                             std::optional<VersionRecord>* record) const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  for (const ComponentBlueprint& blueprint : m_blueprints) {
    if (blueprint.Program() == program && blueprint.Component() == component &&
        FindInstalled(blueprint, record))
      return true;
  }
  return false;
}

bool ComponentRegistry::IsInstalled(const ProgramCode& program,
                                    const ProgramCode& component) const {
  return Find(program, component, nullptr);
}

bool ComponentRegistry::FindAll(const std::vector<ComponentBlueprint>& blueprints,
                                std::vector<VersionRecord>& records) const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  records.clear();
  std::optional<VersionRecord> found;
  for (const ComponentBlueprint& blueprint : blueprints) {
    if (FindInstalled(blueprint, &found)) records.push_back(*found);
  }
  return !records.empty();
}

bool ComponentRegistry::FindAll(std::vector<VersionRecord>& records) const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return FindAll(m_blueprints, records);
}

const char* ComponentRegistry::ProgramCodeName() const {
  return GetProgramCodeName(m_productKind);
}

std::vector<ComponentBlueprint> ComponentRegistry::Blueprints() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_blueprints;
}

}  // namespace Version
