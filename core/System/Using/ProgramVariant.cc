/*
 * Keeps the program variant in one atomic, so threads can read it without a lock while it is being
 * set.
 */
#include "core/System/Using/ProgramVariant.h"

#include <atomic>

namespace Quillmar::Using {
namespace {

std::atomic<ProgramVariant> g_variant{ProgramVariant::kVedev};

}  // namespace

void SetProgramVariant(ProgramVariant variant) { g_variant.store(variant); }
ProgramVariant GetProgramVariant() { return g_variant.load(); }
void ResetProgramVariantForTesting() { g_variant.store(ProgramVariant::kVedev); }

}  // namespace Quillmar::Using
