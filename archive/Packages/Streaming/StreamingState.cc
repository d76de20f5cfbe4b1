/*
 * Keeps one atomic flag that threads read and set without a lock.
 */
#include "archive/Packages/Streaming/StreamingState.h"

#include <atomic>

namespace Quillmar::Streaming {

namespace {
std::atomic<bool> g_initialized{false};
}  // namespace

bool IsInitialized() {
  return g_initialized.load(std::memory_order_acquire);
}

void SetInitialized(bool initialized) {
  // Pairs with the acquire load, so a thread that reads true also sees start-up's earlier writes.
  g_initialized.store(initialized, std::memory_order_release);
}

}  // namespace Quillmar::Streaming
