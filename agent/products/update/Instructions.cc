/*
 * Turns two published JSON documents into one settings object. A version query yields the blob
 * paths and CDN hosts, each blob is downloaded against its MD5 and parsed, its "config" objects
 * are picked by tag, and the two results are merged. The request's tag list steers the picking and
 * grows on the way, so a request is changed by its use. An error code is set before the downloads,
 * so it means something only when the answer is false.
 */
#include "agent/products/update/Instructions.h"

#include <algorithm>
#include <cctype>

#include "agent/products/update/Downloads.h"
#include "agent/products/update/SimpleVersioner.h"
#include "agent/service/fetch/HttpDownload.h"
#include "agent/service/util/Json.h"
#include "agent/service/util/Util.h"

namespace Vedev {
namespace {

std::vector<std::string> Lowered(std::vector<std::string> tags) {
  for (std::string& tag : tags) {
    // Tags are compared exactly later on, so the caller's spelling is evened out here. The lambda
    // takes unsigned char because tolower is undefined for negative values other than EOF.
    std::transform(tag.begin(), tag.end(), tag.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  return tags;
}

// Null stands both for a missing member and for one that is no object. The pointer leads into
// `object` and is good only while that is left unchanged.
const json::Object* ObjectMember(const json::Object& object, const std::string& name) {
  auto found = object.Find(name);
  if (found == object.end() || !found->element.IsObject()) return nullptr;
  return &found->element.ConstCast<json::Object>();
}

// One blob from the CDN hosts, checked against the MD5 in its path.
bool DownloadBlob(const std::string& path, const std::string& hosts, std::string& text,
                  int32_t& error) {
  // Leaves `error` alone, so the 2211 that DownloadInstructionBlobs stored beforehand stands for a
  // missing path.
  if (path.empty()) return false;
  uint8_t md5[16];
  if (!Util::ExtractMd5(path, md5)) {
    error = 2214;
    return false;
  }
  const MirrorSource source = MakeMirrorSource(path, hosts);
  HttpDownloadSettings settings = ReadHttpSettings(nullptr);
  settings.textLimit = kDocumentTextLimit;
  return SyncToString(&text, md5, source.list.Get(), source.path.c_str(), nullptr, settings);
}

}  // namespace

InstructionsRequest::InstructionsRequest(std::vector<std::string> tags_)
    : tags(Lowered(std::move(tags_))) {}

InstructionsRequest::InstructionsRequest(std::string url_, std::string key_,
                                         std::vector<std::string> tags_)
    : url(std::move(url_)), key(std::move(key_)), tags(Lowered(std::move(tags_))) {}

// Works on a copy of the base. For example {"a":{"x":1},"l":[3]} over
// {"a":{"x":0,"y":2},"l":[1,2]} gives {"a":{"x":1,"y":2},"l":[1,2,3]}; array elements found on
// both sides are kept twice.
json::Object MergeJsonObjects(const json::Object& overlay, const json::Object& base) {
  json::Object result = base;
  for (const json::Object::Member& member : overlay) {
    json::UnknownElement& target = result[member.name];
    if (member.element.IsObject()) {
      const json::Object empty;
      // An object laid over a plain value or a new member merges with an empty object, so nothing
      // of the old value remains. The recursive call has built its own result before `target` is
      // overwritten, so `under` may refer into it.
      const json::Object& under =
          target.IsObject() ? target.ConstCast<json::Object>() : empty;
      target = MergeJsonObjects(member.element.ConstCast<json::Object>(), under);
    } else if (member.element.IsArray() && target.IsArray()) {
      json::Array& joined = target.Cast<json::Array>();
      for (const json::UnknownElement& element : member.element.ConstCast<json::Array>()) {
        joined.Insert(element);
      }
    } else {
      target = member.element;
    }
  }
  return result;
}

// Each config is laid over what was gathered so far, and an object's own config comes before those
// nested in it. With the tags "all" and "platform",
// {"all":{"config":{"a":1},"platform":{"config":{"a":2}}}} ends with a = 2. A name that is not
// among the tags cuts off everything below it.
void CollectTaggedConfig(const InstructionsRequest& request, const json::Object& node,
                         json::Object& result) {
  for (const json::Object::Member& member : node) {
    if (!member.element.IsObject()) continue;
    if (std::find(request.tags.begin(), request.tags.end(), member.name) == request.tags.end()) {
      continue;
    }
    const json::Object& tagged = member.element.ConstCast<json::Object>();
    if (const json::Object* config = ObjectMember(tagged, "config")) {
      result = MergeJsonObjects(*config, result);
    }
    CollectTaggedConfig(request, tagged, result);
  }
}

json::Object BuildInstructionsConfig(InstructionsRequest& request, const json::Object& document) {
  json::Object result;
  if (ObjectMember(document, "all") != nullptr) {
    // The tags stay in the request, so a second document with "all" appends them again; the search
    // stops at the first match, so repeats do not alter the outcome.
    for (const char* tag : {"all", "media", "platform"}) request.tags.push_back(tag);
    CollectTaggedConfig(request, document, result);
  } else if (const json::Object* config = ObjectMember(document, "config")) {
    result = *config;
  }
  return result;
}

bool DownloadInstructionBlobs(const InstructionsRequest&, InstructionsVersioner& versioner,
                              std::string& installText, std::string& gameText, int32_t& error) {
  error = 2211;
  if (!DownloadBlob(versioner.GetInstallBlob(), versioner.GetCdnText(), installText, error)) {
    return false;
  }
  return DownloadBlob(versioner.GetGameBlob(), versioner.GetCdnText(), gameText, error);
}

bool FetchInstructions(InstructionsRequest& request, json::Object& output, int32_t& error) {
  if (request.url.empty() || request.key.empty()) return false;
  Scoped<InstructionsVersioner> versioner(new InstructionsVersioner(request.url, request.key));
  // A failed fetch shows as missing blob paths below.
  versioner->Fetch();
  std::string installText;
  std::string gameText;
  if (!DownloadInstructionBlobs(request, *versioner, installText, gameText, error)) return false;
  json::Object install;
  json::Object game;
  if (!ParseJson(installText, install) || !ParseJson(gameText, game)) {
    error = 2211;
    return false;
  }
  const json::Object installConfig = BuildInstructionsConfig(request, install);
  const json::Object gameConfig = BuildInstructionsConfig(request, game);
  // The install document's values win, while an array present in both starts with the game
  // document's elements.
  output = MergeJsonObjects(installConfig, gameConfig);
  return true;
}

}  // namespace Vedev
