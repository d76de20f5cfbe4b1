// A product's background download as the backfill root makes it: on the engine's own
// configuration, with the product's data sets as tags, and the product's flags behind its side.
#include "agent/products/BackfillProduct.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/download/testing/EngineTestSupport.h"

namespace Vedev {
namespace {

TEST(BackfillProductTest, TheBackgroundDownloadOfAProductTakesItsDataSetsAndNext) {
  Testing::EngineFixture fixture;
  Scoped<Product> product(new Product("uid-1", false));
  for (const bool background : {false, true}) {
    Scoped<BackfillDownloader> downloader = CreateBackfillDownloader(product, background);
    ASSERT_NE(downloader, nullptr);
    EXPECT_EQ(downloader->GetConfiguration(), fixture.Engine()->GetConfiguration());
    EXPECT_EQ(downloader->GetConfiguration()->GetTags(),
              background ? std::vector<std::string>{"NEXT"} : std::vector<std::string>{});
  }
  // The product's own flags are what the status reads and the finish sets.
  Scoped<BackfillProduct> side = MakeBackfillProduct(product);
  EXPECT_FALSE(side->IsDownloadComplete());
  side->SetDownloadComplete();
  side->SetBackgroundDownloadComplete();
  EXPECT_TRUE(product->Snapshot().downloadComplete);
  EXPECT_TRUE(product->Snapshot().backgroundDownloadComplete);
}

}  // namespace
}  // namespace Vedev
