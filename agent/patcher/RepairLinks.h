// The repair's patchers (agent/products/update/Repair.h), made by this module over the real
// product record: the archive patcher that works out, during the full check, what the product
// still has to apply, and the loose-file patcher of the step after it, which only checks: when
// a loose file differs from the archives it calls the repair's callback, which marks the
// product unplayable, so that its next update writes the file again.
//
//   SetRepairParts(MakeRepairParts());   // the Vedev's start-up
//
// Threads: the makers run on the repair's task thread.
#pragma once

#include "agent/products/update/Repair.h"

namespace Vedev {

// makePatcher and makeLooseFilePatcher set; the check and the streaming stay the repair's own.
// A maker answers null for a null product.
RepairParts MakeRepairParts();

}  // namespace Vedev
