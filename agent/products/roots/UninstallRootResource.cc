/*
 * Runs a product's recorded uninstall actions on a task and then removes its game resource.
 * StartUninstallTask looks up the uninstall root in the database, StartUninstall hangs a handler
 * below it under the uid, and the handler's Work finds the product again by that uid.
 */
#include "agent/products/roots/UninstallRootResource.h"

#include "agent/products/Operation.h"
#include "agent/products/Product.h"
#include "agent/products/roots/GameResource.h"
#include "agent/products/roots/UninstallActions.h"
#include "agent/service/resources/Database.h"
#include "agent/service/tasks/AsyncTaskResource.h"
#include "core/System/String/String.h"

namespace Vedev {

bool UninstallRootResource::StartUninstall(const Scoped<Operation>& operation,
                                           const std::string& uid) {
  auto handler = MakeScoped<Uninstall>(uid);
  // Given to the handler before it starts, so that the operation is held for as long as the
  // handler lives.
  handler->SetOperation(Scoped<Quillmar::Lock::RefCounted>(operation.Get()));
  Scoped<AsyncTaskResource> task =
      AsyncTaskResource::Create(Uri(uid, true), Scoped<IAsyncHandler>(handler.Get()));
  if (!AddChild(task.Get()) || !task->IsRegistered()) {
    return false;
  }
  handler->Start();
  return true;
}

uint32_t Uninstall::Work() {
  Scoped<Database> database = Database::Instance();
  if (!database) {
    return 1;
  }
  char key[1024];
  Quillmar::String::Format1024(key, "/game/%s", m_uid.c_str());
  Scoped<UriNode> node = database->Find(Uri(key));
  // The cast gives null for a missing node as well as for one of another type; the actions are
  // then skipped, but the removal below still runs.
  auto* game = dynamic_cast<GameResource*>(node.Get());
  Scoped<Product> product = game != nullptr ? game->GetProduct() : nullptr;
  if (product) {
    const std::string installDir = product->GetInstallDir();
    for (const json::UnknownElement& element : product->GetUninstallEntries()) {
      if (!element.IsObject()) {
        continue;
      }
      const json::Object& entry = element.ConstCast<json::Object>();
      auto type = entry.Find("type");
      if (type == entry.end() || !type->element.IsString()) {
        continue;
      }
      std::unique_ptr<Action> action =
          MakeAction(type->element.ConstCast<json::String>().Value(), installDir);
      if (action && action->Read(entry)) {
        action->Execute();
      }
    }
  }
  // Comes last because the entries and the install folder are read from the product that this call
  // takes out of the tree.
  RemoveGameResource(m_uid);
  return 1;
}

bool StartUninstallTask(const std::string& uid, const Scoped<Operation>& operation) {
  Scoped<Database> database = Database::Instance();
  Scoped<UriNode> node = database ? database->Find(Uri(UninstallRootResource::kPath)) : nullptr;
  // Without a database or an uninstall root the pointer is null and the caller gets false.
  auto* root = dynamic_cast<UninstallRootResource*>(node.Get());
  return root != nullptr && root->StartUninstall(operation, uid);
}

}  // namespace Vedev
