/*
 * Fills, copies and searches a blueprint's list of locators. Both add methods pass through one
 * check that turns null away, and copying and searching rely on it when they dereference the
 * stored pointers untested. The search returns at the first matching record, so list order decides
 * which place wins.
 */
#include "shared/Components/ComponentBlueprint.h"

#include <utility>

namespace Version {

namespace {

bool Keeps(const std::unique_ptr<ComponentLocator>& locator) {
  return locator != nullptr && locator->IsUsable();
}

}  // namespace

ComponentBlueprint::ComponentBlueprint(const ComponentBlueprint& other)
    : m_program(other.m_program), m_component(other.m_component) {
  for (const auto& locator : other.m_locators) m_locators.push_back(locator->Clone());
}

ComponentBlueprint& ComponentBlueprint::operator=(const ComponentBlueprint& other) {
  if (this != &other) {
    // The clones are made before anything is replaced, so an exception while cloning leaves this
    // blueprint as it was.
    ComponentBlueprint copy(other);
    *this = std::move(copy);
  }
  return *this;
}

bool ComponentBlueprint::AddLocator(std::unique_ptr<ComponentLocator> locator) {
  if (Keeps(locator)) m_locators.push_back(std::move(locator));
  return true;
}

bool ComponentBlueprint::AddLocatorFront(std::unique_ptr<ComponentLocator> locator) {
  if (Keeps(locator)) m_locators.push_front(std::move(locator));
  return true;
}

bool ComponentBlueprint::FindInstalled(std::optional<VersionRecord>* record) const {
  std::vector<VersionRecord> records;
  for (const auto& locator : m_locators) {
    // A locator that answers false is passed over even if it left records in the list, as a reader
    // does after an XML fault.
    if (!locator->Locate(records)) continue;
    for (const VersionRecord& found : records) {
      if (found.program == m_program && found.component == m_component) {
        if (record != nullptr) record->emplace(found);
        return true;
      }
    }
  }
  return false;
}

}  // namespace Version
