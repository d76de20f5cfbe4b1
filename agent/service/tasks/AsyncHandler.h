// The task behind a task resource: an operation that also answers the resource's verbs.
//
// The operations of the Vedev (install, update, repair, background download, the self update,
// ...) derive from IAsyncHandler. The task resource (AsyncTaskResource.h) asks it for its status
// on GET, hands it POST bodies and DELETEs, asks whether it may start, and stores what it gives
// through GetType and WriteConfig. The states, progress and error codes in its answers are the
// handler's own.
//
// Threads: the answers are asked for on HTTP workers and the named pipe thread, several at once
// and while Work runs; a handler guards its own state.
#pragma once

#include <cstdint>
#include <string>

#include "agent/service/tasks/AsyncTask.h"
#include "shared/Json/Elements.h"

namespace Vedev {

class IAsyncHandler : public IAsyncOperation {
 public:
  IAsyncHandler(const char* name, bool serialize) : IAsyncOperation(name, serialize) {}
  IAsyncHandler(const std::string& name, bool serialize) : IAsyncOperation(name, serialize) {}

  // Writes the task's status members ("state", "progress", "error", ...) into `result` and
  // answers the HTTP status. Default: 405, nothing written.
  virtual int32_t GetStatus(json::Object& result);
  // Takes input for the task (a form, a handshake step); answers the status. Default: 405.
  virtual int32_t HandlePost(const json::Object& body, json::Object& result);
  // A DELETE while the task runs; answers the status. Default: Cancel, then 200.
  virtual int32_t HandleDelete(json::Object& result);
  // Whether the task may start now (an install waits for its handshake). Default: true.
  virtual bool ReadyToStart(json::Object& result);
  // Whether a POST reaches HandlePost while the task runs. Default: false.
  virtual bool AcceptsPostWhileRunning();
  // Adds what the handler stores of itself under `name` to `object` (an install's handshake
  // form). Default: nothing.
  virtual void WriteConfig(const char* name, json::Object& object);
  // The type word under which the task is stored and restored. Default: "unknown".
  virtual const char* GetType();
};

}  // namespace Vedev
