// "/option": the four download options a client may read and set.
//
//   GET  /option   {"p2penable": <bool>, "ignorespeedtest": <bool>,
//                   "backfillwhileplaying": <bool>, "backfillafterquitting": <bool>}
//   POST /option   a JSON object: {} puts all back to their defaults (p2penable true,
//                  ignorespeedtest false, backfillwhileplaying true, backfillafterquitting
//                  true); each of the four as a boolean sets it, as an empty object puts it back
//                  to its default; a missing one stays; other members are ignored. Answers
//                  {"response_uri": "/option"}; a member of the four names of another kind:
//                  400 {"error": 2311} and nothing changes.
//
// The values live in the download settings (DownloadSettings.h): the first two in the download
// engine, the two background download rules beside it (the background download asks them while
// it runs, BackfillProduct.h). A change asks agent.db to be saved. The download resource
// stores the engine's two switches; the option root's record the two rules:
// {"optionroot": {"backfillwhileplaying": <bool>, "backfillafterquitting": <bool>}}, applied like
// a POST when read back (an empty stored object, as older databases hold, changes nothing).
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

 private:
  // The four current values as members of `options`.
  static void WriteOptions(json::Object& options);
};

}  // namespace Vedev
