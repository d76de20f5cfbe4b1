// The patcher's and the on-demand updater's views of the real product record, and the product
// services they make: the on-demand versioner, the update task of a "patch on demand" product
// and the install task of a uid.
//
//   ProductServices services;            // the Vedev's start-up
//   AddOnDemandProductServices(services, ProductComponentServices());   // ComponentLinks.h
//   SetProductServices(std::move(services));
//
// The installer, the rebase and the old updater come with the OnDemandServices handed in
// (ProductComponentServices, ComponentLinks.h); left empty, an install takes its form but fails
// once it needs its installer, and so does an update that needs one of the others. The install
// form defaults to the products' InstallerHandshaking, the download component to the engine's
// DownloaderComponent.
//
// Threads: the views lock through the product record; see OnDemandServices.h.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "agent/patcher/OnDemandServices.h"
#include "agent/patcher/PatchProduct.h"
#include "agent/products/Product.h"
#include "agent/products/ProductServices.h"

namespace Vedev {

// The product as the patchers see it.
Scoped<IPatchProduct> MakePatchProduct(Scoped<Product> product);
// The product as the on-demand updater sees it.
Scoped<IUpdateProduct> MakeUpdateProduct(Scoped<Product> product);
// The product record behind a view of MakeUpdateProduct; null for any other IUpdateProduct.
Scoped<Product> ProductOf(const Scoped<IUpdateProduct>& product);
// The lock that the product's update holds for its whole run; a game start of the product is to
// wait on it. One per uid, for the life of the process.
std::mutex& UpdateLockOf(const std::string& uid);

// The engine's download component for the product's torrent into its install folder.
DownloadLink MakeDownloadLink(const Scoped<IUpdateProduct>& product,
                              const Scoped<::Downloader::Configuration>& configuration,
                              int64_t speedEstimate);

// The installed-file checks' view of the archives: the patch cache archive of a patched manifest
// item (the cache resolver's "patch" archive for the item's name), and the walk over the files
// of the product's archives (the loose-file archive set of the thread's current manifest, every
// view, each file with its size and whether the archive's MD5 list covers it). The walk answers
// false when the archives could not be opened.
std::string PatchArchivePathOf(const Product& product, const std::string& itemName);
bool ForEachArchiveEntryOf(Product& product,
                           const std::function<bool(const ArchiveEntry& entry)>& visit);
// Sets patchArchivePath and forEachArchiveEntry to the two above.
void AddInstalledFileServices(ProductServices& services);

// Fills the empty makeProduct, makeForm and makeDownloader of `base` with the products' own.
void CompleteOnDemandServices(OnDemandServices& base);
// Sets makeOnDemandVersioner, makeOnDemandUpdater and makeInstallHandler; `base` supplies the
// components of other modules (completed by CompleteOnDemandServices).
void AddOnDemandProductServices(ProductServices& services, OnDemandServices base);

}  // namespace Vedev
