/*
 * The engine work is queued before GenericState announces the entry, so whoever answers the
 * entered signal finds the commands already handed over.
 */
#include "launcher/flow/FlowStates.h"

#include "launcher/agent/Backend.h"
#include "launcher/product/ProductRegistry.h"

namespace Corvane {

FSMAction InitState::OnEnter() {
  Engine().GetClientInfo();
  return GenericState::OnEnter();
}

FSMAction ExitState::OnEnter() {
  // Looked up once, so the cancel and the sign-off name the same entry even if the current code
  // changes in between.
  Game& entry = CurrentProductEntry();
  Engine().CancelUpdate();
  Engine().CancelRunningOperation(entry);
  Engine().StopAgent(entry);
  Engine().WaitForQueue();
  return GenericState::OnEnter();
}

FSMAction CancelingState::OnEnter() {
  Engine().CancelRunningOperation(CurrentProductEntry());
  return GenericState::OnEnter();
}

FSMAction LaunchingState::OnEnter() {
  Game& entry = CurrentProductEntry();
  BaseProductSpecific& product = *entry.productSpecific;
  product.ApplyPatchListSetting();
  Engine().LaunchGame(entry, product.Run64Bit());
  return GenericState::OnEnter();
}

}  // namespace Corvane
