/*
 * Builds the installer, rebase and old-updater components for an update product and offers their
 * makers as one table of functions. Each maker first looks up the product's record and returns an
 * empty result when there is none, so callers must test what they get.
 */
#include "agent/patcher/ComponentLinks.h"

#include <utility>

#include "agent/patcher/ProductLinks.h"
#include "agent/products/Product.h"
#include "agent/products/update/Components.h"

namespace Vedev {
namespace {

InstallerLink MakeInstallerLink(const Scoped<IUpdateProduct>& product, IInstallForm& form,
                                std::function<void(int32_t)> onRate,
                                std::function<void(int64_t, int64_t)> onAmounts) {
  InstallerLink link;
  Scoped<Product> record = ProductOf(product);
  if (!record) return link;
  Scoped<Installer> installer(new Installer(record, form.GetInstallChoices()));
  // Both observers are set before the installer leaves this function, so its user never holds one
  // without them.
  installer->SetDownloadRateObserver(std::move(onRate));
  installer->SetAmountsObserver(std::move(onAmounts));
  link.component = installer;
  link.bytesWritten = &Installer::GetTotalBytesWritten;
  return link;
}

Scoped<IUpdateComponent> MakeRebase(const Scoped<IUpdateProduct>& product) {
  Scoped<Product> record = ProductOf(product);
  if (!record) return Scoped<IUpdateComponent>();
  return Scoped<IUpdateComponent>(new Rebase(record));
}

OldUpdaterLink MakeOldUpdater(const Scoped<IUpdateProduct>& product) {
  OldUpdaterLink link;
  Scoped<Product> record = ProductOf(product);
  if (!record) return link;
  Scoped<Updater> updater(new Updater(record));
  link.component = updater;
  // The function holds its own counted reference, so the updater lives at least as long as any
  // copy of it.
  link.wake = [updater] { updater->Wake(); };
  return link;
}

}  // namespace

OnDemandServices ProductComponentServices() {
  OnDemandServices services;
  services.makeInstaller = &MakeInstallerLink;
  services.makeRebase = &MakeRebase;
  services.makeOldUpdater = &MakeOldUpdater;
  return services;
}

}  // namespace Vedev
