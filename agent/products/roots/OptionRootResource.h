// "/option": the two download options a client may read and set.
//
//   GET  /option   {"p2penable": <bool>, "ignorespeedtest": <bool>}
//   POST /option   a JSON object: {} puts both back to their defaults (p2penable true,
//                  ignorespeedtest false); "p2penable" and "ignorespeedtest" as booleans set
//                  them, as empty objects put them back to their default; other members are
//                  ignored. Answers {"response_uri": "/option"}; a member of either name of
//                  another kind: 400 {"error": 2311} and nothing changes.
//
// The values live in the download engine (DownloadSettings.h). A change asks agent.db to be
// saved. Stored state: {"optionroot": {}}; a stored object with members is applied like a POST.
//
// Threads: request workers; the engine guards its values.
#pragma once

#include "agent/service/resources/RootResources.h"

namespace Vedev {

class OptionRootResource : public BaseRootResource {
 public:
  static constexpr const char* kTypeWord = "optionroot";

  explicit OptionRootResource(const Uri& key) : BaseRootResource(key, kTypeWord) {}

  void WriteJson(json::Object& object) override;
  void HandlePost(const RequestContext& context, ResourceResult& result) override;
  using Resource::Serialize;
  void Serialize(json::Object& object, int32_t depth, const std::string& name) override;
  void ReadJson(const json::UnknownElement& element) override;

  // Applies the options of the object; false (nothing applied) when one has the wrong kind.
  static bool ApplyOptions(const json::Object& object);
};

}  // namespace Vedev
