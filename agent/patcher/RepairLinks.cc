/*
 * Builds the two patchers of a repair over a view of the product and returns them unstarted, for
 * the repair to listen to and start.
 */
#include "agent/patcher/RepairLinks.h"

#include <utility>

#include "agent/patcher/Patcher.h"
#include "agent/patcher/ProductLinks.h"

namespace Vedev {

RepairParts MakeRepairParts() {
  RepairParts parts;
  parts.makePatcher = [](const Scoped<Product>& product) {
    Scoped<IPatchProduct> view = MakePatchProduct(product);
    if (!view) return Scoped<IUpdateComponent>();
    return Scoped<IUpdateComponent>(new Patcher(std::move(view)));
  };
  parts.makeLooseFilePatcher = [](const Scoped<Product>& product,
                                  std::function<void()> unplayable) {
    Scoped<IPatchProduct> view = MakePatchProduct(product);
    if (!view) return Scoped<IUpdateComponent>();
    Scoped<LooseFilePatcher> loose(new LooseFilePatcher(std::move(view)));
    // Both settings must be in place before Start; together they make the patcher report differing
    // files through the callback without extracting anything.
    loose->SetCheckOnly(true);
    loose->SetNeedsUpdate(std::move(unplayable));
    return Scoped<IUpdateComponent>(loose.Get());
  };
  return parts;
}

}  // namespace Vedev
