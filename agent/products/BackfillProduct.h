// The background download over the product record: the product's side of the download engine's
// BackfillDownloader, and the making of a product's background download as the backfill root
// asks for it.
#pragma once

#include "agent/download/BackfillDownloader.h"
#include "agent/products/Product.h"
#include "agent/service/base/Scoped.h"

namespace Vedev {

// Refreshes with every step; marks the product's "download_complete" and
// "background_download_complete" state flags. Holds the download while a game of the product
// runs and the option "backfillwhileplaying" is off, and once such a game has quit while the
// download ran and "backfillafterquitting" is off (the options of DownloadSettings.h).
Scoped<BackfillProduct> MakeBackfillProduct(Scoped<Product> product);

// The product's background download into its install folder, on the engine's own download
// configuration, which keeps these changes for later downloads: the product's priority file as
// data path, the low bit of its use_sparse as add option, no forced full check, its active data
// sets as tags (with "NEXT" after them when `background`), and the change log emptied. Null
// without a download engine.
Scoped<BackfillDownloader> CreateBackfillDownloader(const Scoped<Product>& product,
                                                    bool background);

}  // namespace Vedev
