/*
 * Four independent atomic values, so request threads read them without a lock. Each store releases
 * and each load acquires: a thread that sees a new value also sees what the writer did before
 * storing it.
 */
#include "agent/service/http/Interface.h"

#include <atomic>

namespace Vedev {
namespace {

// Before the server starts: no hook, not local-only, open mode, no server.
std::atomic<bool> g_localOnly{false};
// Held as the enum's underlying type, so SetAuthMode stores and GetAuthMode casts back without
// loss.
std::atomic<int32_t> g_mode{kAuthOpen};
std::atomic<RouterHook> g_router{nullptr};
std::atomic<int32_t> g_boundPort{-1};

}  // namespace

bool IsLocalOnly() {
  return g_localOnly.load(std::memory_order_acquire);
}

AuthMode GetAuthMode() {
  return static_cast<AuthMode>(g_mode.load(std::memory_order_acquire));
}

RouterHook GetRouterHook() {
  return g_router.load(std::memory_order_acquire);
}

int32_t GetBoundPort() {
  return g_boundPort.load(std::memory_order_acquire);
}

void SetLocalOnly(bool localOnly) {
  g_localOnly.store(localOnly, std::memory_order_release);
}

void SetAuthMode(AuthMode mode) {
  g_mode.store(mode, std::memory_order_release);
}

void SetRouterHook(RouterHook hook) {
  g_router.store(hook, std::memory_order_release);
}

void SetBoundPort(int32_t port) {
  g_boundPort.store(port, std::memory_order_release);
}

}  // namespace Vedev
