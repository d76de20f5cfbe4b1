// Limits the system sets on what the process may use.
#pragma once

#include <cstdint>
#include <limits>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

// The resources whose limits the core library reads and raises.
enum class Resource {
  kOpenFiles,
  kStackSize,  // bytes
};

// A soft limit (the one in force) and the hard limit the soft one may be raised to.
struct ResourceLimit {
  static constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();
  uint64_t soft = 0;
  uint64_t hard = 0;
};

// ResourceLimits reads and sets the process's limits. Process-wide; any thread.
class ResourceLimits {
 public:
  virtual ~ResourceLimits() = default;
  // False when the system does not answer.
  virtual bool Get(Resource resource, ResourceLimit* limit) = 0;
  // False when the system refuses the limit (e.g. a soft limit above the hard one), with the
  // system's reason in errno.
  virtual bool Set(Resource resource, const ResourceLimit& limit) = 0;
};

ResourceLimits& GetResourceLimits();
// Puts `limits` in place of the system's (nullptr puts it back); answers the previous one.
ResourceLimits* SetResourceLimitsForTesting(ResourceLimits* limits);
using ScopedResourceLimitsForTesting =
    ScopedServiceForTesting<ResourceLimits, &SetResourceLimitsForTesting>;

// Limits held in memory, refusing what the system would refuse, with the system's reason: a soft
// limit above the hard one (EINVAL), or a hard limit raised (EPERM, as an unprivileged process
// may not). `failSet` refuses every Set with that errno.
class FakeResourceLimits final : public ResourceLimits {
 public:
  bool Get(Resource resource, ResourceLimit* limit) override;
  bool Set(Resource resource, const ResourceLimit& limit) override;

  ResourceLimit openFiles{256, 256};
  ResourceLimit stackSize{8 << 20, 64 << 20};
  bool failGet = false;
  int failSet = 0;
  int sets = 0;

 private:
  ResourceLimit& Of(Resource resource) {
    return resource == Resource::kOpenFiles ? openFiles : stackSize;
  }
};

}  // namespace Quillmar::Platform
