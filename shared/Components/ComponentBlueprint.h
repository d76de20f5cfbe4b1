// Component blueprints: one component of a product (a program code and a component code) with
// the ordered places where it may be installed.
//
// A blueprint owns its locators (ComponentLocator.h) and tries them from front to back: the first
// record read whose program and component codes equal the blueprint's is the installed
// component; records of other components are passed over. Copying a blueprint clones every
// locator, so copies share nothing. No locks: a blueprint is used by one thread at a time (the
// registry's are used under the registry lock, ComponentRegistry.h).
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "shared/Components/ComponentLocator.h"
#include "shared/Version/Version.h"

namespace Version {

class ComponentBlueprint {
 public:
  // No codes (four zero bytes each) and no locators.
  ComponentBlueprint() = default;
  // The codes and up to six locators, appended in order as AddLocator appends them.
  template <class... Locators>
  ComponentBlueprint(const ProgramCode& program, const ProgramCode& component,
                     Locators&&... locators)
      : m_program(program), m_component(component) {
    static_assert(sizeof...(Locators) <= 6, "a blueprint is built with at most six locators");
    (AddLocator(std::forward<Locators>(locators)), ...);
  }
  ComponentBlueprint(const ComponentBlueprint& other);
  ComponentBlueprint& operator=(const ComponentBlueprint& other);
  ComponentBlueprint(ComponentBlueprint&&) = default;
  ComponentBlueprint& operator=(ComponentBlueprint&&) = default;
  virtual ~ComponentBlueprint() = default;

  // Appends the locator at the back (AddLocatorFront: at the front). The blueprint takes it in
  // every case: a null locator is skipped and an unusable one (kind 1) is deleted. Always true.
  bool AddLocator(std::unique_ptr<ComponentLocator> locator);
  bool AddLocatorFront(std::unique_ptr<ComponentLocator> locator);

  // Asks each locator in turn; true and *record (when given) := a copy of the first record that
  // carries both codes. False, *record untouched, when no locator finds the component.
  bool FindInstalled(std::optional<VersionRecord>* record) const;

  const ProgramCode& Program() const { return m_program; }
  const ProgramCode& Component() const { return m_component; }
  const std::deque<std::unique_ptr<ComponentLocator>>& Locators() const { return m_locators; }

 private:
  ProgramCode m_program;
  ProgramCode m_component;
  std::deque<std::unique_ptr<ComponentLocator>> m_locators;
};

// The list a component table is built into (ComponentTables.h); it owns its blueprints.
using ComponentBlueprints = std::vector<std::unique_ptr<ComponentBlueprint>>;

}  // namespace Version
