/*
 * Builds the flow's states, runs the thread that collects engine results, and turns the UI's calls
 * into posted actions or engine commands for the current product entry. Control runs in a circle:
 * a request queues a command, its result reaches OnCommandResult on the message thread, and
 * actions posted from there move the machine on. Both threads share FlowControllerPrivate, where
 * machineLock guards the machine and the flags go through load and store. Teardown has to stop and
 * join the thread before the states and the engine go.
 */
#include "launcher/flow/FlowController.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QThread>

#include "core/System/Thread/Sleep.h"
#include "core/System/Time/Time.h"
#include "launcher/flow/CommandLine.h"
#include "launcher/flow/CrashReporting.h"
#include "launcher/flow/FlowControllerPrivate.h"
#include "launcher/flow/FlowStates.h"
#include "launcher/flow/LauncherPaths.h"
#include "launcher/product/LauncherLog.h"
#include "launcher/product/ProductRegistry.h"

namespace Corvane {
namespace {

using namespace Flow::Action;

constexpr const char* kMessageThreadName = "MessageQueueThread";
constexpr const char* kOfflineOption = "offline";
// The continuation of a repair that another operation blocked.
constexpr int32_t kResolveForRepair = 25;

uint32_t MessageQueueThreadMain(void* argument) {
  auto* flow = static_cast<FlowControllerPrivate*>(argument);
  // After a result, look at once for the next one: results queued together (an exit's last
  // one is queued without waking the waiter) are not held back by one full wait each.
  bool drain = false;
  while (flow->running.load()) {
    ByteBuffer holder;
    const uint32_t wait = drain ? 0 : flow->settings.resultWaitMs;
    drain = flow->engine->WaitForResult(holder, wait);
    // The stop may arrive during the wait, so the flag is tested again and a result taken after it
    // is dropped undispatched.
    if (drain && flow->running.load()) flow->owner->OnCommandResult(holder);
  }
  return 0;
}

}  // namespace

FlowControllerPrivate::FlowControllerPrivate(FlowController* owner_,
                                             FlowControllerSettings settings_)
    : settings(std::move(settings_)), owner(owner_) {
  // An engine supplied by the caller wins; settings.backend is then not used at all.
  engine = std::move(settings.engine);
  if (!engine) engine = std::make_unique<Backend>(BackendSettingsFor(settings.backend));
}

BackendSettings BackendSettingsFor(BackendSettings settings) {
  Game& current = CurrentProductEntry();
  AgentAccessSettings& agent = settings.agent;
  // The start-up has read the options: the product's locale is known, and a Vedev this Launcher
  // starts gets it.
  if (agent.locale.empty()) agent.locale = current.locale;
  if (agent.applicationPath.empty()) agent.applicationPath = RunningLauncherPath();
  if (settings.currentEntry == nullptr) settings.currentEntry = &current;
  return settings;
}

int64_t FlowControllerPrivate::Now() const {
  return settings.clock ? settings.clock() : Quillmar::Time::GetNanoseconds();
}

void FlowControllerPrivate::Pause(uint32_t milliseconds) const {
  if (settings.sleep) {
    settings.sleep(milliseconds);
  } else {
    Quillmar::Thread::Sleep(milliseconds);
  }
}

// The lambda initialises a function-local static, so the registrations run once however many
// controllers are made, even from several threads. Qt looks up queued argument types by their
// spelling in the signal, which is why MinSpecMap is registered under the full std::map text that
// minSpecError uses.
void RegisterFlowTypes() {
  static const bool registered = [] {
    RegisterUpdateProgressDataType();
    qRegisterMetaType<ConnectionInfo>("ConnectionInfo");
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<MinSpecMap>("std::map<std::string,std::string>");
    return true;
  }();
  (void)registered;
}

FlowController::FlowController() : FlowController(FlowControllerSettings()) {}

FlowController::FlowController(FlowControllerSettings settings)
    : QObject(nullptr), m_private(std::make_unique<FlowControllerPrivate>(this, std::move(settings))) {
  RegisterFlowTypes();
  connect(this, &FlowController::fsmStart, this, &FlowController::onFSMStart);
  connect(this, &FlowController::fsmExit, this, &FlowController::onFSMExit);
  // aboutToQuit stops the result thread when the application ends by another way than
  // ExitApplication. The connection is made only if the application object exists before this
  // constructor runs.
  if (QCoreApplication* application = QCoreApplication::instance()) {
    connect(application, &QCoreApplication::aboutToQuit, this, &FlowController::onFSMExit);
  }
  BuildStateMachine();
}

// The order matters: the message thread uses the engine and some states hold a plain pointer to
// it, so both must be gone before the engine is destroyed. The registry's product objects are
// dropped after that.
FlowController::~FlowController() {
  DestroyStateMachine();
  m_private->engine.reset();
  ProductRegistry::Instance().ForEachEntry([](Game& entry) { entry.productSpecific.reset(); });
}

// A row's position in kFlowStates is also its index in flow.states and in the plain pointer array
// given to AddFlowTransitions, so the kState constants must follow the table's order.
void FlowController::BuildStateMachine() {
  FlowControllerPrivate& flow = *m_private;
  BackendInterface* engine = flow.engine.get();
  FSMState* states[Flow::kFlowStateCount];
  for (int i = 0; i < Flow::kFlowStateCount; ++i) {
    const Flow::StateRow& row = Flow::kFlowStates[i];
    // There is no default case: a new StateKind without a case here would leave its slot empty and
    // put a null pointer into the transitions.
    switch (row.kind) {
      case Flow::StateKind::kGeneric:
        flow.states[i] = std::make_unique<GenericState>(row.name, this);
        break;
      case Flow::StateKind::kInit:
        flow.states[i] = std::make_unique<InitState>(row.name, this, engine);
        break;
      case Flow::StateKind::kExit:
        flow.states[i] = std::make_unique<ExitState>(row.name, this, engine);
        break;
      case Flow::StateKind::kCanceling:
        flow.states[i] = std::make_unique<CancelingState>(row.name, this, engine);
        break;
      case Flow::StateKind::kLaunching:
        flow.states[i] = std::make_unique<LaunchingState>(row.name, this, engine);
        break;
      case Flow::StateKind::kUpdating:
        flow.states[i] = std::make_unique<UpdatingState>(row.name, this);
        break;
    }
    states[i] = flow.states[i].get();
  }
  Flow::AddFlowTransitions(flow.machine, states);
}

void FlowController::DestroyStateMachine() {
  FlowControllerPrivate& flow = *m_private;
  // The flag is cleared before the wake-up, so the woken thread finds it false and leaves its
  // loop. In the other order it could start one more full wait and hold up the join.
  flow.running.store(false);
  flow.engine->WakeResultWaiter();
  // The handle is null when the message thread was never started, and then there is nothing to
  // join.
  if (flow.messageThread != nullptr) {
    Quillmar::Thread::Join(flow.messageThread);
    Quillmar::Thread::Release(flow.messageThread);
    flow.messageThread = nullptr;
  }
  // The states go only after the join, since a result handler may still be running in their hooks
  // until then. The machine's records keep pointing at them, so no action may be fed from here on.
  for (int i = Flow::kFlowStateCount - 1; i >= 0; --i) flow.states[i].reset();
}

void FlowController::SetStartMode(int32_t mode) { m_private->startMode.store(mode); }

int32_t FlowController::StartMode() const { return m_private->startMode.load(); }

void FlowController::Start() {
  // The thread is started before the first action, so somebody is already collecting the results
  // of commands that the first states queue.
  StartMessageQueue();
  Q_EMIT fsmStart(kProcessCommandLine);
}

void FlowController::StartMessageQueue() {
  FlowControllerPrivate& flow = *m_private;
  if (flow.messageThread != nullptr) return;
  // Must be set before the thread is created: its loop tests the flag first and would end at once
  // on false.
  flow.running.store(true);
  Quillmar::Thread::Create(&MessageQueueThreadMain, &flow, &flow.messageThread, kMessageThreadName,
                           false, 0);
}

// What SetStateTo answers is discarded, so the first step comes from firstAction and not from the
// start state's enter hook. One lock spans both calls, which keeps an action of the other thread
// from slipping in between.
void FlowController::onFSMStart(FSMAction firstAction) {
  std::lock_guard<std::recursive_mutex> lock(m_private->machineLock);
  m_private->machine.SetStateTo(m_private->states[Flow::kStateInitStart].get());
  m_private->machine.OnAction(firstAction);
}

// Only asks the thread to stop; the join is left to DestroyStateMachine. It can run twice, through
// fsmExit and again through aboutToQuit, which merely repeats the same store and wake-up.
void FlowController::onFSMExit() {
  m_private->running.store(false);
  m_private->engine->WakeResultWaiter();
}

void FlowController::ExitApplication() {
  // No further result is dispatched from here on, whenever the queued slot runs.
  m_private->running.store(false);
  Q_EMIT fsmExit();
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) return;
  // On another thread, such as the message thread, the exit is queued to the application's own
  // thread, whose event loop it has to end.
  if (QThread::currentThread() == application->thread()) {
    QCoreApplication::exit(0);
  } else {
    QMetaObject::invokeMethod(application, [] { QCoreApplication::exit(0); },
                              Qt::QueuedConnection);
  }
}

// The lock is held through all hooks of the chain. A hook or a directly connected slot that posts
// again on this thread enters the machine nested, and its action runs to the end before the outer
// one continues.
void FlowController::Post(FSMAction action) {
  std::lock_guard<std::recursive_mutex> lock(m_private->machineLock);
  m_private->machine.OnAction(action);
}

std::string FlowController::CurrentStateName() const {
  std::lock_guard<std::recursive_mutex> lock(m_private->machineLock);
  FSMState* current = m_private->machine.Current();
  // The name is copied while the lock is held, so the caller's text does not depend on the state
  // object.
  return current != nullptr ? current->Name() : std::string();
}

BackendInterface& FlowController::Engine() { return *m_private->engine; }

void FlowController::EnterStateForTesting(int state) {
  std::lock_guard<std::recursive_mutex> lock(m_private->machineLock);
  m_private->machine.SetStateTo(m_private->states[state].get());
}

// Normalising removes differences in spacing before the lookup, and an unknown signature is
// ignored. No arguments are passed, so only signals without parameters can be sent this way. The
// direct invocation emits on the calling thread; each receiver's own connection type still decides
// where its slot runs.
void FlowController::EmitSignalByName(const char* signature) {
  const QByteArray normalized = QMetaObject::normalizedSignature(signature);
  const int index = metaObject()->indexOfSignal(normalized.constData());
  if (index < 0) return;
  metaObject()->method(index).invoke(this, Qt::DirectConnection);
}

void FlowController::PostExitRequested() { Post(kExitRequested); }
void FlowController::PostGameIsReady() { Post(kGameIsReady); }
void FlowController::PostPlayRequested() { Post(kPlayRequested); }
void FlowController::PostInstallRequested() { Post(kInstallRequested); }
void FlowController::PostClientReady() { Post(kClientReady); }
void FlowController::PostAgentReady() { Post(kAgentReady); }
void FlowController::PostRepairComplete() { Post(kRepairComplete); }
void FlowController::PostRepairExitRequested() { Post(kRepairExitRequested); }

// Each Post takes and releases the lock by itself, so showUI goes out between the two actions. The
// second action is looked up in whatever state the first one led to.
void FlowController::PostCancelRepair() {
  Post(kCancelRepair);
  Q_EMIT showUI();
  PostRepairComplete();
  Q_EMIT repairCompleted();
}

void FlowController::PostSkipRepair() {
  Post(kSkipRepair);
  Q_EMIT showUI();
  PostRepairComplete();
  Q_EMIT repairCompleted();
}

void FlowController::RequestRepair() {
  // Cleared before the command is queued: a result may be handled on the message thread right
  // after that, and a later store could wipe out a mark set for this very run.
  m_private->repairFailureShown.store(false);
  Post(kRepairRequested);
  m_private->engine->StartRepair(CurrentProductEntry());
}

void FlowController::StartBackgroundDownload() {
  Post(kStartBgdl);
  m_private->engine->StartBackfill(CurrentProductEntry());
}

void FlowController::RequestCancelInstall() {
  Post(CurrentProductEntry().installed ? kExitRequested : kInstallCancelRequested);
}

void FlowController::CheckOfflineMode() {
  if (CommandLine::HasOption(kOfflineOption)) {
    Post(kOfflineMode);
  } else {
    // Nothing is posted on this branch; the flow stays in its state until the version result
    // arrives.
    m_private->engine->PostVersion(CurrentProductEntry());
  }
}

void FlowController::RequestGamePresent() {
  m_private->engine->GetGamePresent(CurrentProductEntry());
}

void FlowController::RequestConfigAgent() {
  Game& entry = CurrentProductEntry();
  // ConfigAgent must get the entry while gamePath is still filled, so the path is cleared only
  // after the call.
  m_private->engine->ConfigAgent(entry);
  entry.gamePath.clear();
}

void FlowController::RequestInstallSetup() {
  m_private->engine->RequestInstallSetup(CurrentProductEntry());
}

void FlowController::SubmitInstallTicket(const OptionMap& ticket) {
  m_private->engine->SubmitInstallTicket(CurrentProductEntry(), ticket);
}

void FlowController::RequestInstallFolder(const std::string& folder) {
  m_private->engine->RequestInstallFolder(CurrentProductEntry(), folder);
}

void FlowController::RequestInstallLanguages(const std::vector<std::string>& languages) {
  m_private->engine->RequestInstallLanguages(CurrentProductEntry(), languages);
}

void FlowController::RequestSelectLocale(const std::string& locale, const std::string& assetLocale,
                                         const std::string& region) {
  m_private->engine->SelectLocale(CurrentProductEntry(), locale, assetLocale, region);
}

void FlowController::RequestStartUpdate() {
  // Both marks are reset ahead of StartUpdate for the same reason as in RequestRepair: the new
  // run's results may arrive on the other thread at once.
  m_private->updatingGamePosted.store(false);
  m_private->rebaseDonePosted.store(false);
  m_private->engine->StartUpdate(CurrentProductEntry());
}

void FlowController::RequestSetAlternate(bool alternate) {
  m_private->engine->SetAlternate(CurrentProductEntry(), alternate);
}

void FlowController::RequestConnectionInfo() {
  m_private->engine->GetConnectionInfo(CurrentProductEntry());
}

void FlowController::RequestResolveConflict(const QString& uri) {
  // toLatin1 cannot carry characters outside Latin-1, so the URI has to arrive with such
  // characters already escaped.
  m_private->engine->ResolveConflict(CurrentProductEntry(), uri.toLatin1().toStdString(),
                                     kResolveForRepair);
}

bool FlowController::RequestResetGamePreferences() {
  return m_private->engine->ResetGamePreferences(CurrentProductEntry());
}

void FlowController::RequestDownloaderPreferences() { m_private->engine->GetOptions(); }

void FlowController::SetDownloaderPreferences(bool p2pEnabled, bool ignoreSpeedTest,
                                              bool backfillWhilePlaying,
                                              bool backfillAfterQuitting) {
  m_private->engine->SetOptions(p2pEnabled, ignoreSpeedTest, backfillWhilePlaying,
                                backfillAfterQuitting);
}

void FlowController::RequestAgentInfo() { m_private->engine->GetAgentInfo(); }

void FlowController::RequestCorvaneUpdate() { m_private->engine->UpdateCorvane(); }

void FlowController::RecheckGamePresent() {
  m_private->alreadyRunningSeen.store(true);
  m_private->alreadyRunningSince.store(m_private->Now());
  m_private->engine->GetGamePresent(CurrentProductEntry());
}

void FlowController::ReportFatalError(const QString& text) {
  // CurrentStateName releases the lock before anything is emitted. The comparison is by text, so
  // renaming either state in the flow table would make its failures show an error instead of
  // ending the application.
  const std::string state = CurrentStateName();
  if (state == "Canceling" || state == "Exit") {
    ExitApplication();
    return;
  }
  Q_EMIT fatalErrorOccurred(text);
}

}  // namespace Corvane
