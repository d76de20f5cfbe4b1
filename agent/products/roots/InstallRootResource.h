// "/install": how a client installs a product, or registers one that is already installed in a
// folder.
//
//   POST /install {"uid", "install_dir", "blob_url", "instructions_patch_url",
//                  "instructions_product", "instructions_dataset": [...], "force_install"}
//     (members taken by kind, names ignoring case, a later member of a name winning)
//     no uid                              {"error": 2312}
//   With "install_dir" (backslashes read as slashes, one trailing separator dropped):
//     a refused character (< > | ? * " ; %) {"error": 800, "install_dir"}
//     no "/game"                          404
//     registered there already            {} (nothing changes; the folder compared exactly)
//     a registered product moves there    admitted as a move (kind 8): {} once the folder's
//                                         ".agent.db" names the uid, else {"file", "error": 2424}
//                                         and the product is forgotten; a running operation:
//                                         {"error": 2410, "conflict_uri"}
//     a new product                       {} and /game/<uid> when the folder's ".agent.db" names
//                                         the uid; {"error": 2424} for no folder, with "file" for
//                                         an unreadable or foreign ".agent.db"
//   Without it, the install: the product JSON is built from the install instructions (the body
//   itself, the JSON at "blob_url", or the version service's instructions), failing with
//   {"error": <code>, "error_details": {"url": <blob_url>}}; a registered product without
//   "force_install" answers {"error": 2410, "conflict_uri": "/game/<uid>"}; then the task
//   /install/<uid> (made on the first POST, stored in agent.db) takes the product JSON as its
//   POST and answers the install handshake (typically 201 with "response_uri" and the form). A
//   "response_uri" of a 200 or 201 answer is added to the caller's record.
//
// Threads: request workers, several at once.
#pragma once

#include <string>
#include <vector>

#include "agent/service/resources/RootResources.h"

namespace Vedev {

struct InstallRequest {
  std::string uid;
  std::string installDir;
  std::string blobUrl;
  std::string instructionsPatchUrl;
  std::string instructionsProduct;
  std::vector<std::string> instructionsDataset;
  bool forceInstall = false;
};

class InstallRootResource : public BaseRootResource {
 public:
  static constexpr const char* kTypeWord = "installroot";
  static constexpr const char* kPath = "/install";

  explicit InstallRootResource(const Uri& key) : BaseRootResource(key, kTypeWord) {}

  void HandlePost(const RequestContext& context, ResourceResult& result) override;

  static InstallRequest ParseInstallRequest(const json::Object& body);

 private:
  void CreateInstallTask(const RequestContext& context, ResourceResult& result,
                         const InstallRequest& request);
};

}  // namespace Vedev
