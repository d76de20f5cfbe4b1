// Install instructions: JSON documents that say which settings apply to this machine. The maker
// publishes two of them (the "install" and the "game" blob) on its content servers; a version
// query names them and their MD5s.
//
// A document is walked through objects whose member names are tags; each tagged object may hold
// a "config" object of settings. A document with a member "all" is walked from its root with the
// caller's tags and "all", "media", "platform"; the "config" objects met on the way are merged in
// document order, depth first, later ones winning. A document without "all" gives its top-level
// "config". The install document's configuration is laid over the game document's.
//
// Merging (MergeJsonObjects): the overlay wins at every depth; objects merge member by member,
// an array under a name that holds an array in the base is appended to it, any other value
// replaces the base's.
//
// Threads: plain functions over the caller's values; FetchInstructions blocks on its downloads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/Json/Elements.h"

namespace Vedev {

class InstructionsVersioner;

struct InstructionsRequest {
  // The tags are lower-cased.
  explicit InstructionsRequest(std::vector<std::string> tags);
  InstructionsRequest(std::string url, std::string key, std::vector<std::string> tags);

  std::string url;  // the version service
  std::string key;  // the program code of the instructions
  std::vector<std::string> tags;
};

json::Object MergeJsonObjects(const json::Object& overlay, const json::Object& base);
void CollectTaggedConfig(const InstructionsRequest& request, const json::Object& node,
                         json::Object& result);
// Appends "all", "media" and "platform" to the request's tags when the document has "all".
json::Object BuildInstructionsConfig(InstructionsRequest& request, const json::Object& document);

// Downloads the two blobs the versioner named (each checked against the MD5 in its path) from
// the versioner's CDN hosts. False with `error` 2211 (no blob path, a failed download) or 2214
// (a path without an MD5).
bool DownloadInstructionBlobs(const InstructionsRequest& request, InstructionsVersioner& versioner,
                              std::string& installText, std::string& gameText, int32_t& error);
// Asks the version service for the blobs, downloads both and merges their configurations into
// `output`. False with the error codes above (2211 also for a text that is no JSON object);
// an empty URL or key answers false and leaves `error` as it was. `output` changes only on
// success.
bool FetchInstructions(InstructionsRequest& request, json::Object& output, int32_t& error);

}  // namespace Vedev
