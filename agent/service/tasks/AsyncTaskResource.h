// The task resource: how a client follows and steers one asynchronous task.
//
// A root resource's POST handler admits an operation on a product, makes its handler, wraps it
// with AsyncTaskResource::Create under the product's uid, adds that as a child of its root (for
// example /update/<uid>) and answers the path. Then:
//   GET     the handler's status ("state", "progress", "error", ...)
//   POST    while the task runs: the handler's HandlePost when it takes input while running,
//           else 200 {"error": 2410, "state": 1005}; while it does not run: the handler's
//           HandlePost, and on a 2xx answer the task starts when it is ready (201 when it still
//           waits for input; "error" 2151 when no thread could be made)
//   DELETE  the handler's HandleDelete while the task runs (by default a cancel), the product
//           operation released, the resource removed from its parent and the database; the task
//           itself ends once its last reference goes (its thread holds one while it runs)
//
// Stored state: {"async_task": {"type": <handler type word>, "uid": <own key>, ...the handler's
// "config"}}, written while the task runs or waits, and for a finished task only when the
// shutdown cancelled it before it finished (keep). At the next start the database makes the
// resource without a handler (the stored form's constructor) and, when a stored client still
// lists its path, Restore rebuilds the handler through the StoredTaskMaker it was made with.
//
// Threads: verbs on HTTP workers and the named pipe thread, several at once; Cancel and WriteJson
// on the main loop; Restore on the main loop during start-up, before requests are served. The
// handler is set at construction or by Restore and not changed afterwards.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "agent/service/resources/Resource.h"
#include "agent/service/tasks/AsyncHandler.h"

namespace Vedev {

// Error codes and the state of the task resource's own answers.
inline constexpr int32_t kStateTakesNoInput = 1005;

// What rebuilding a stored task needs of the products and their operations: the handler of a
// stored task of type `type` ("update", "simple_update", "install", "hdfile_repairondemand",
// "backfill", "uninstall" or "register") for `uid`. Every type but "install" and "register"
// first looks the product up and admits an operation of the type's kind on it (update 2, repair
// 5, uninstall 6, background download 7); the handler then holds the admission token. Null when
// the product is gone, the admission answered other than "may start", or the type is not known.
// `config` is the stored "config" object for "install" and "backfill" (the resource replays it
// through HandlePost afterwards) and for "register" (its URL), else null.
using StoredTaskMaker = std::function<Scoped<IAsyncHandler>(
    const std::string& type, const std::string& uid, const json::Object* config)>;

class AsyncTaskResource : public Resource {
 public:
  static constexpr const char* kTypeWord = "async_task";

  // A resource for `key` running `handler` (which gains a reference); keep false. The caller
  // adds it to its root composite, which registers it.
  static Scoped<AsyncTaskResource> Create(const Uri& key, Scoped<IAsyncHandler> handler);
  // The resource of a stored entry, without a handler until Restore.
  AsyncTaskResource(const Uri& key, StoredTaskMaker maker);
  ~AsyncTaskResource() override;

  // With a handler: keep := `keep` when the cancel takes effect (the task had not finished),
  // then the handler is cancelled. Called with true at shutdown, with false just before the
  // resource is deleted.
  void Cancel(bool keep) override;
  void WriteJson(json::Object& object) override;
  const char* GetType() const override { return kTypeWord; }

  void HandleGet(const RequestContext& context, ResourceResult& result) override;
  void HandlePost(const RequestContext& context, ResourceResult& result) override;
  bool HandleDelete(const RequestContext& context, ResourceResult* result) override;

  // Rebuilds the handler from the stored value of "async_task" and starts it when it is ready.
  // False (the database then drops the resource) when nothing is stored, the type is unknown,
  // the maker gives no handler, or the value is malformed ("Database parse failure" logged).
  virtual bool Restore(const json::UnknownElement& stored);

  // Removes this resource from the composite its parent key names, if that is a composite.
  void RemoveFromParent();

  Scoped<IAsyncHandler> GetHandler() const { return m_handler; }
  bool GetKeep() const { return m_keep.load(std::memory_order_acquire); }

 private:
  AsyncTaskResource(const Uri& key, Scoped<IAsyncHandler> handler);
  // The part of Restore that may throw: the handler, or null.
  Scoped<IAsyncHandler> MakeHandler(const json::Object& stored);
  // Moves a restored update task from under /install to under /update.
  void MoveUnderUpdate();

  Scoped<IAsyncHandler> m_handler;
  const StoredTaskMaker m_maker;
  std::atomic<bool> m_keep{false};
};

}  // namespace Vedev
