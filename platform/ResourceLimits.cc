#include "platform/ResourceLimits.h"

#include <sys/resource.h>

#include <cerrno>

namespace Quillmar::Platform {
namespace {

int SystemResource(Resource resource) {
  return resource == Resource::kOpenFiles ? RLIMIT_NOFILE : RLIMIT_STACK;
}

uint64_t FromSystem(rlim_t value) {
  return value == RLIM_INFINITY ? ResourceLimit::kUnlimited : static_cast<uint64_t>(value);
}

rlim_t ToSystem(uint64_t value) {
  return value == ResourceLimit::kUnlimited ? RLIM_INFINITY : static_cast<rlim_t>(value);
}

class SystemResourceLimits final : public ResourceLimits {
 public:
  bool Get(Resource resource, ResourceLimit* limit) override {
    rlimit current{};
    if (limit == nullptr || getrlimit(SystemResource(resource), &current) != 0) return false;
    limit->soft = FromSystem(current.rlim_cur);
    limit->hard = FromSystem(current.rlim_max);
    return true;
  }

  bool Set(Resource resource, const ResourceLimit& limit) override {
    const rlimit wanted{ToSystem(limit.soft), ToSystem(limit.hard)};
    return setrlimit(SystemResource(resource), &wanted) == 0;
  }
};

ServiceSlot<ResourceLimits> g_installed;

}  // namespace

ResourceLimits& GetResourceLimits() {
  return g_installed.GetOrSystem<SystemResourceLimits>();
}

ResourceLimits* SetResourceLimitsForTesting(ResourceLimits* limits) {
  return g_installed.Install(limits);
}

bool FakeResourceLimits::Get(Resource resource, ResourceLimit* limit) {
  if (failGet || limit == nullptr) return false;
  *limit = Of(resource);
  return true;
}

bool FakeResourceLimits::Set(Resource resource, const ResourceLimit& limit) {
  ++sets;
  ResourceLimit& current = Of(resource);
  const int refusal = failSet != 0                 ? failSet
                      : limit.soft > limit.hard    ? EINVAL
                      : limit.hard > current.hard ? EPERM
                                                   : 0;
  if (refusal != 0) {
    errno = refusal;
    return false;
  }
  current = limit;
  return true;
}

}  // namespace Quillmar::Platform
