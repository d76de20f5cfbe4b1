// "/backfill": how a client asks the Vedev to download the rest of a product's data in the
// background, and optionally the data of the next release.
//
//   POST /backfill {"uid": <uid>, "background_download": <bool>, ...the downloader's settings}
//     no uid                        400 {"error": 2312}
//     unknown uid or folder gone    {"error": 2421}
//     refused (an update runs)      {"error": 2410, "conflict_uri"}
//     a backfill runs               joined: {"response_uri", "result_uri"} of the running task,
//                                   whose URI is also added to the caller's record
//     started                       the task /backfill/<uid> (stored in agent.db, which is asked
//                                   to save before the task starts): the body goes to the
//                                   downloader first (members it writes stay in the answer),
//                                   then {"response_uri", "result_uri": "/game/<uid>"}
//     no downloader to be had       {"error": 500} (also while there is no download engine)
//
// Before the downloader is made the engine's one downloader configuration is set for the
// product: its priority file, its sparse-storage choice, no full file check, and its active data
// sets as the tags ("NEXT" behind them for "background_download": true). The changes stay in the
// configuration for later downloads of the engine.
//
// Threads: request workers; the downloader runs on its own thread.
#pragma once

#include "agent/service/base/Scoped.h"
#include "agent/service/resources/RootResources.h"

namespace Vedev {

class IAsyncHandler;
class Product;

class BackfillRootResource : public BaseRootResource {
 public:
  static constexpr const char* kTypeWord = "backfillroot";
  // The data-set tag of the next release's data.
  static constexpr const char* kNextTag = "NEXT";

  explicit BackfillRootResource(const Uri& key) : BaseRootResource(key, kTypeWord) {}

  void HandlePost(const RequestContext& context, ResourceResult& result) override;

  // "background_download" as a boolean; false when missing or of another kind.
  static bool IsBackgroundDownload(const json::Object& body);
  // Prepares the engine's configuration and makes the downloader; null without an engine
  // configuration or a downloader maker.
  static Scoped<IAsyncHandler> CreateBackfillDownloader(const Scoped<Product>& product,
                                                        bool background);
};

}  // namespace Vedev
