/*
 * Connects a BackfillDownloader to a product's record and sets up the engine's configuration for
 * it. The adapter passes calls on to the product and takes a new snapshot for each completion
 * query, so the downloader sees the current flags. The one thing it remembers itself is whether it
 * has seen a game session running.
 */
#include "agent/products/BackfillProduct.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "agent/download/DownloadEngine.h"
#include "agent/products/DownloadSettings.h"
#include "agent/products/Operation.h"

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
  // While a game plays, only the while-playing rule counts; afterwards only the after-quitting
  // rule does. With the first on and the second off, the download goes on during the game, is held
  // once the game quits, and is free again while another session runs.
  bool IsHeldByPlay() override {
    const std::vector<int32_t> kinds = m_product->GetRunningKinds();
    const bool playing =
        std::find(kinds.begin(), kinds.end(), kOperationGameSession) != kinds.end();
    // Noted even when play does not hold the download, because the after-quitting rule needs it on
    // later calls. It is not cleared again during the adapter's life.
    if (playing) m_played = true;
    const std::shared_ptr<IDownloadSettings> settings = GetDownloadSettings();
    if (playing) return !settings->GetBackfillWhilePlaying();
    return m_played && !settings->GetBackfillAfterQuitting();
  }

 private:
  const Scoped<Product> m_product;
  // A game of the product played while this download ran.
  std::atomic<bool> m_played{false};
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
  // The mask drops the higher bits: a useSparse of 3 gives 1, and 2 gives 0.
  configuration->SetAddTorrentOption(static_cast<uint8_t>(fields.useSparse & 1));
  configuration->SetForceFullFileCheck(false);
  // Works on a copy, so "NEXT" reaches the configuration without joining the product's active data
  // sets.
  std::vector<std::string> tags = fields.activeDataSets;
  if (background) tags.emplace_back("NEXT");
  configuration->SetTags(tags);
  configuration->ClearChangeLog();
  return Scoped<BackfillDownloader>(new BackfillDownloader(
      MakeBackfillProduct(product), product->GetInstallDir(), configuration));
}

}  // namespace Vedev
