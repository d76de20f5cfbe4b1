// "/uninstall": the uninstall tasks that DELETE /game/<uid> starts when the Vedev uninstalls
// through tasks (the "/agent" resource holds an "uninstall_version").
//
//   POST   /uninstall         405
//   GET    /uninstall/<uid>   405 (the task has no status of its own)
//
// The task /uninstall/<uid> ("Uninstall") runs the recorded actions of the product's uninstall
// list in order (UninstallActions.h: entries without a "type" text, of an unknown type, that are
// not objects or lack their target are skipped; a failing action stops none of the others), and
// then /game/<uid> goes from the tree. It keeps the product's uninstall operation (kind 6)
// admitted while it lives. It runs neither the product's uninstaller nor deletes the install
// folder unless an entry says so. Stored in agent.db under the uid.
//
// Threads: request workers start the task; the actions run on its thread.
#pragma once

#include <string>

#include "agent/service/base/Scoped.h"
#include "agent/service/resources/RootResources.h"
#include "agent/service/tasks/AsyncHandler.h"

namespace Vedev {

class Operation;

class UninstallRootResource : public BaseRootResource {
 public:
  static constexpr const char* kTypeWord = "uninstallroot";
  static constexpr const char* kPath = "/uninstall";

  explicit UninstallRootResource(const Uri& key) : BaseRootResource(key, kTypeWord) {}

  // Adds and starts the task of the uid, holding the operation; whether it was added.
  bool StartUninstall(const Scoped<Operation>& operation, const std::string& uid);
};

class Uninstall : public IAsyncHandler {
 public:
  explicit Uninstall(std::string uid) : IAsyncHandler("Uninstall", false), m_uid(std::move(uid)) {}
  ~Uninstall() override { Join(); }

  uint32_t Work() override;
  void OnCancel() override {}
  const char* GetType() override { return "uninstall"; }

 private:
  const std::string m_uid;
};

// The services' startUninstall over the "/uninstall" root of the database (false without it).
bool StartUninstallTask(const std::string& uid, const Scoped<Operation>& operation);

}  // namespace Vedev
