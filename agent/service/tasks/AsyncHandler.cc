/*
 * Holds the answers a task gives unless its handler overrides them, mostly refusals and neutral
 * values.
 */
#include "agent/service/tasks/AsyncHandler.h"

namespace Vedev {

int32_t IAsyncHandler::GetStatus(json::Object& result) {
  return 405;
}

int32_t IAsyncHandler::HandlePost(const json::Object& body, json::Object& result) {
  return 405;
}

int32_t IAsyncHandler::HandleDelete(json::Object& result) {
  // The result of Cancel is not used, so the answer is 200 even when the work is already over.
  Cancel();
  return 200;
}

bool IAsyncHandler::ReadyToStart(json::Object& result) {
  return true;
}

bool IAsyncHandler::AcceptsPostWhileRunning() {
  return false;
}

void IAsyncHandler::WriteConfig(const char* name, json::Object& object) {}

const char* IAsyncHandler::GetType() {
  return "unknown";
}

}  // namespace Vedev
