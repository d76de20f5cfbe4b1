#include "agent/service/request/Interface.h"

#include <atomic>

namespace Vedev {
namespace {

// Before the server starts: no hook, no server.
std::atomic<RouterHook> g_router{nullptr};
std::atomic<int32_t> g_boundPort{-1};

}  // namespace

RouterHook GetRouterHook() {
  return g_router.load(std::memory_order_acquire);
}

int32_t GetBoundPort() {
  return g_boundPort.load(std::memory_order_acquire);
}

void SetRouterHook(RouterHook hook) {
  g_router.store(hook, std::memory_order_release);
}

void SetBoundPort(int32_t port) {
  g_boundPort.store(port, std::memory_order_release);
}

}  // namespace Vedev
