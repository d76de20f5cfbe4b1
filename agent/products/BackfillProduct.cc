#include "agent/products/BackfillProduct.h"

#include <string>
#include <utility>
#include <vector>

#include "agent/download/DownloadEngine.h"

namespace Vedev {
namespace {

class ProductOfBackfill final : public BackfillProduct {
 public:
  explicit ProductOfBackfill(Scoped<Product> product) : m_product(std::move(product)) {}

  void RemovePlaceholderArchive() override { m_product->RemovePlaceholderArchive(); }
  int32_t RefreshAll() override { return m_product->Refresh(kRefreshAll); }
  std::string GetTorrentFilePath() const override { return m_product->GetTorrentFilePath(); }
  bool IsDownloadComplete() const override { return m_product->Snapshot().downloadComplete; }
  bool IsBackgroundDownloadComplete() const override {
    return m_product->Snapshot().backgroundDownloadComplete;
  }
  void SetDownloadComplete() override { m_product->SetStateFlag("download_complete", true); }
  void SetBackgroundDownloadComplete() override {
    m_product->SetStateFlag("background_download_complete", true);
  }

 private:
  const Scoped<Product> m_product;
};

}  // namespace

Scoped<BackfillProduct> MakeBackfillProduct(Scoped<Product> product) {
  return Scoped<BackfillProduct>(new ProductOfBackfill(std::move(product)));
}

Scoped<BackfillDownloader> CreateBackfillDownloader(const Scoped<Product>& product,
                                                    bool background) {
  const Scoped<DownloadEngine> engine = DownloadEngine::Get();
  if (engine == nullptr || product == nullptr) return Scoped<BackfillDownloader>();
  const Scoped<::Downloader::Configuration> configuration = engine->GetConfiguration();
  const ProductFields fields = product->Snapshot();
  configuration->SetDataPath(product->GetPriorityFilePath());
  configuration->SetAddTorrentOption(static_cast<uint8_t>(fields.useSparse & 1));
  configuration->SetForceFullFileCheck(false);
  std::vector<std::string> tags = fields.activeDataSets;
  if (background) tags.emplace_back("NEXT");
  configuration->SetTags(tags);
  configuration->ClearChangeLog();
  return Scoped<BackfillDownloader>(new BackfillDownloader(
      MakeBackfillProduct(product), product->GetInstallDir(), configuration));
}

}  // namespace Vedev
