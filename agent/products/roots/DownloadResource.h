// "/agent/download": the live download state of the running install and update tasks, and the
// download engine's settings that agent.db keeps across restarts.
//
//   GET  {"<uid>": <download status of the task's download component, {} when none runs>, ...,
//         "maxspeed": <peak bytes/s>, "avgspeed": <last sample bytes/s>,
//         "ignorespeedtest": <bool>, "p2penabled": <bool>}
//        Tasks of "/install" first, then "/update" (a uid with both keeps the update's entry);
//        tasks that do not download are left out. Always 200.
//   POST 200 with an empty body; PUT 405 (the composite's answers): the switches are set
//        through "/option".
//
// Stored state: {"download": {"maxspeed", "avgspeed" (the mean of the engine's moving average),
// "ignorespeedtest", "p2penabled"}}. Restoring sets the peak (0 when missing), adds the stored
// average as one value of the moving average, and applies each switch only when it is stored
// as a boolean.
//
// Threads: GET on request workers, WriteJson on the saving thread; the engine guards its values.
#pragma once

#include "agent/service/resources/RootResources.h"

namespace Vedev {

class DownloadResource : public DownloadResourceBase {
 public:
  static constexpr const char* kTypeWord = "download";

  explicit DownloadResource(const Uri& key) : DownloadResourceBase(key) {}

  const char* GetType() const override { return kTypeWord; }
  void WriteJson(json::Object& object) override;
  void HandleGet(const RequestContext& context, ResourceResult& result) override;
  void ReadJson(const json::UnknownElement& element) override;
};

}  // namespace Vedev
