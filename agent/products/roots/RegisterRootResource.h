// "/register": makes a game that is already on the disk known to the Vedev.
//
//   POST /register {"uid" | "name", "config": {...}, "install_dir", "search_dirs": [...],
//                   "folder_name", "registry_info": {"key", "value", "flags"},
//                   "instructions_url"}
//     neither "uid" nor a "name" text      400 {"error": 2311}
//     a "name": the uid "registered_user_game_<name>" (blanks as "_", lower case), with "_<n>"
//       behind it for the first free n from 1 when that is taken
//     a registered product, no "install_dir" or its own folder    {"result_uri": "/game/<uid>"}
//     a registered product and another "install_dir"   a move (kind 8): {} when the folder's
//       ".agent.db" names the uid; else the product is forgotten and the answer is
//       {"error_details": {"file"}, "error": 2424}; a running operation: {"error": 2410,
//       "conflict_uri"}
//     a new product with "instructions_url"   the task /register/<uid> fetches the registration
//       (its answer: "status" 1008 waiting, 1001 running, 1009 ended, with "result_uri" or
//       "error", and with a failed fetch "error_message", why: a document past its cap of
//       4 MiB ends the fetch at once, not tried again); {"response_uri", "result_uri"}. The task
//       is stored with its URL and made again (it fetches again) after a restart.
//     a new product                           the search, at once: {"result_uri"} or
//       {"error": 806 no access, 807 nothing there, 800 every folder taken or foreign, 2131 the
//       preferences value is missing, 2311 no candidate}
//
// The search scores the candidate folders (the "install_dir", the "search_dirs", every known
// product's folder's sibling named "folder_name", the folder a preferences value names): 0 its
// ".agent.db" names the uid, 1 the program is there and readable, 2 the programs are there and
// usable (products with a launch path and no migration build are judged by their programs), 3
// files without access, 4 nothing there, 5 missing, claimed by a valid product or holding another
// product's ".agent.db". The best (lowest, the earlier on a tie) wins; 0 stops the search.
//
// Threads: request workers; registrations by URL run one at a time on their tasks.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "agent/service/base/Scoped.h"
#include "agent/service/resources/RootResources.h"
#include "agent/service/tasks/AsyncHandler.h"
#include "core/System/Lock/RefCounted.h"

namespace Vedev {

// The member of a registration by URL, in the request body and in the stored task.
inline constexpr const char* kInstructionsUrlMember = "instructions_url";

class Product;

class RegisterRootResource : public BaseRootResource {
 public:
  static constexpr const char* kTypeWord = "registerroot";

  explicit RegisterRootResource(const Uri& key) : BaseRootResource(key, kTypeWord) {}

  void HandlePost(const RequestContext& context, ResourceResult& result) override;
  static std::string MakeUserGameUid(const std::string& name);
};

// One registration: the search for the product's folder.
class RegisterGameHandler : public Quillmar::Lock::RefCounted {
 public:
  RegisterGameHandler(std::string uid, json::Object configuration);

  // The result code of the search (0: found; the product's folder is then the best one).
  int32_t Search();
  // Publishes the product as /game/<uid>.
  void CreateGameResource();
  void SetConfiguration(json::Object configuration) { m_configuration = std::move(configuration); }
  const std::string& GetUid() const { return m_uid; }

 private:
  int32_t Score(const std::string& folder);
  void Consider(const std::string& folder);

  const std::string m_uid;
  int32_t m_bestScore = 5;
  std::string m_bestFolder;
  Scoped<Product> m_product;
  bool m_checkBinaries = false;
  json::Object m_configuration;
};

class AsyncRegisterGameHandler : public IAsyncHandler {
 public:
  AsyncRegisterGameHandler(const std::string& uid, std::string instructionsUrl);
  ~AsyncRegisterGameHandler() override;

  uint32_t Work() override;
  void OnCancel() override { m_cancel = true; }
  int32_t GetStatus(json::Object& result) override;
  // {"instructions_url": <the URL>} under `name`, so that a stored task can be made again.
  void WriteConfig(const char* name, json::Object& object) override;
  const char* GetType() override { return "register"; }

 private:
  const std::string m_url;
  const Scoped<RegisterGameHandler> m_registration;
  std::atomic<int32_t> m_result{0};
  std::atomic<bool> m_cancel{false};
  std::mutex m_failureMutex;
  std::string m_failure;  // why the fetch failed, for the status; guarded by m_failureMutex
};

}  // namespace Vedev
