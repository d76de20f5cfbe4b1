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

// Sets makeOnDemandVersioner, makeOnDemandUpdater and makeInstallHandler; `base` supplies the
// components of other modules (its makeProduct, makeForm and makeDownloader are filled when
// empty).
void AddOnDemandProductServices(ProductServices& services, OnDemandServices base);

}  // namespace Vedev
