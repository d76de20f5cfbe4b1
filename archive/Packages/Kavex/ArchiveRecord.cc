/*
 * Creates archive records stamped with a priority and a serial number, and owns the one hook table
 * that GetLibraryHooks hands out by reference.
 */
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"

#include <atomic>

#include "archive/Packages/Kavex/internal/KavexHooks.h"

namespace Quillmar::Kavex {

namespace {
std::atomic<uint32_t> g_serialCounter{0};
LibraryHooks g_hooks;
}  // namespace

ArchiveRecord::ArchiveRecord() = default;
ArchiveRecord::~ArchiveRecord() = default;

std::unique_ptr<ArchiveRecord> CreateArchiveRecord(uint32_t priority) {
  auto record = std::make_unique<ArchiveRecord>();
  record->priority = priority;
  // fetch_add returns the old value, so serials start at 1.
  record->serial = g_serialCounter.fetch_add(1, std::memory_order_relaxed) + 1;
  return record;
}

LibraryHooks& GetLibraryHooks() {
  return g_hooks;
}

}  // namespace Quillmar::Kavex
