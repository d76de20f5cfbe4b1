// The Launcher's compiled-in resources as the product layer reads them: names such as
// ":Hover.wav" resolve in the current product's resource folder first ("/qor" makes it
// ":/qor/Hover.wav"), then as given.
//
// The folder list is process-wide, grown by the product object's constructor and never shrunk
// (except by tests); the GUI thread adds to it before any other thread reads resources.
// The resource source is a seam: the system one reads Qt's resource system (QFile), tests
// install a map of names to bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ServiceSlot.h"

namespace Corvane {

// Adds a resource folder ("/qor"); folders added earlier are searched first.
void AddResourceSearchFolder(const std::string& folder);
void ClearResourceSearchFoldersForTesting();
// The names a resource name is tried under, in order.
std::vector<std::string> ResourceCandidates(const std::string& name);

// One open resource, read from its start on.
class ResourceReader {
 public:
  virtual ~ResourceReader() = default;
  // Up to `size` bytes at the cursor; 0 at the end, -1 on a read error.
  virtual int64_t Read(void* buffer, size_t size) = 0;
  // Back to the first byte; false when that fails.
  virtual bool Rewind() = 0;
};

// Opens resources by name (already resolved: no search folders applied). Any thread.
class ResourceSource {
 public:
  virtual ~ResourceSource() = default;
  virtual std::unique_ptr<ResourceReader> Open(const std::string& name) = 0;
};

ResourceSource& GetResourceSource();
ResourceSource* SetResourceSourceForTesting(ResourceSource* source);
using ScopedResourceSourceForTesting =
    Quillmar::Platform::ScopedServiceForTesting<ResourceSource, &SetResourceSourceForTesting>;

// Opens the first candidate of `name` that exists; null when none does.
std::unique_ptr<ResourceReader> OpenResource(const std::string& name);
// The whole resource; false when it is missing or cannot be read.
bool ReadResource(const std::string& name, std::string* bytes);

// Resources held in memory: the test's map of exact names to bytes.
class MemoryResourceSource final : public ResourceSource {
 public:
  std::unique_ptr<ResourceReader> Open(const std::string& name) override;
  std::map<std::string, std::string> resources;
};

}  // namespace Corvane
