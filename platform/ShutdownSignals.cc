/*
 * Turns hang-up, interrupt and terminate into return values of a blocking Wait, which another
 * thread can end with Wake. Block has to run first, since sigwait needs its signals blocked. Wakes
 * are kept as a count under the mutex, and the extra real-time signal only gets the waiting thread
 * out of sigwait. The fake follows the same order with a queue and a condition variable.
 */
#include "platform/ShutdownSignals.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

namespace Quillmar::Platform {
namespace {

// The signal Wake sends to the waiting thread to end its sigwait. The fault signals' freeze
// uses SIGRTMIN + 4.
int WakeSignal() {
  return SIGRTMIN + 5;
}

// Block and Wait share this set. The wake signal belongs in it because, left unblocked, its
// default action would end the process.
sigset_t WaitSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, WakeSignal());
  return set;
}

// A signal of `set` that is already pending (wake interrupts skipped), or 0.
int TakePending(const sigset_t& set) {
  // A zero timeout makes sigtimedwait a poll that returns at once.
  const timespec now{0, 0};
  for (;;) {
    const int signal = sigtimedwait(&set, nullptr, &now);
    // A wake signal left over from an earlier Wait is used up here without effect; only m_wakes
    // says whether a Wake is still owed.
    if (signal > 0 && signal != WakeSignal()) return signal;
    if (signal < 0 && errno != EINTR) return 0;  // EAGAIN: nothing pending
  }
}

class SystemShutdownSignals final : public ShutdownSignals {
 public:
  bool Block() override {
    const sigset_t set = WaitSet();
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
  }

  bool IgnoreBrokenPipe() override {
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGPIPE, &action, nullptr) == 0;
  }

  int Wait() override {
    const sigset_t set = WaitSet();
    {
      // The thread registers before it looks at m_wakes. A Wake therefore either raises the count
      // in time for the check below or sees m_waiting and sends the signal, which stays pending
      // until sigwait takes it.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_waiter = pthread_self();
      m_waiting = true;
    }
    int answer = 0;
    for (;;) {
      int signal = TakePending(set);
      if (signal == 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // With a Wake before the call, m_wakes is 1 and no signal was sent: the count drops to 0
        // and Wait answers 0. Leaving the loop releases this lock before it is taken again below.
        if (m_wakes > 0) {
          --m_wakes;
          break;
        }
      }
      // A Wake from here on finds this thread waiting and interrupts the sigwait.
      if (signal == 0 && sigwait(&set, &signal) != 0) continue;
      // A wake signal only starts another round, where pending shutdown signals are taken before
      // the count is.
      if (signal != WakeSignal()) {
        answer = signal;
        break;
      }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // From here on Wake only counts, so it never signals a thread that has left Wait and may have
    // ended.
    m_waiting = false;
    return answer;
  }

  void Wake() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_wakes;
    if (m_waiting) pthread_kill(m_waiter, WakeSignal());
  }

 private:
  std::mutex m_mutex;
  pthread_t m_waiter{};    // guarded by m_mutex; valid while m_waiting
  bool m_waiting = false;  // guarded by m_mutex
  int m_wakes = 0;         // guarded by m_mutex
};

ServiceSlot<ShutdownSignals> g_installed;

}  // namespace

ShutdownSignals& GetShutdownSignals() {
  return g_installed.GetOrSystem<SystemShutdownSignals>();
}

ShutdownSignals* SetShutdownSignalsForTesting(ShutdownSignals* signals) {
  return g_installed.Install(signals);
}

bool FakeShutdownSignals::Block() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_blocks;
  return true;
}

bool FakeShutdownSignals::IgnoreBrokenPipe() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_ignores;
  return !m_ignoreFails;
}

int FakeShutdownSignals::Wait() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return !m_pending.empty() || m_wakes > 0; });
  // Signals go before wakes: with one of each waiting, the first Wait answers the signal and the
  // second answers 0.
  if (!m_pending.empty()) {
    const int signal = m_pending.front();
    m_pending.pop_front();
    return signal;
  }
  --m_wakes;
  return 0;
}

void FakeShutdownSignals::Wake() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_wakes;
  m_changed.notify_all();
}

void FakeShutdownSignals::Deliver(int signal) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pending.push_back(signal);
  m_changed.notify_all();
}

void FakeShutdownSignals::SetIgnoreBrokenPipeFails(bool fails) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ignoreFails = fails;
}

int FakeShutdownSignals::Blocks() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_blocks;
}

int FakeShutdownSignals::BrokenPipeIgnores() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_ignores;
}

}  // namespace Quillmar::Platform
