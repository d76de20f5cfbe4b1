// Starting programs with administrator rights.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/ProcessSpawner.h"
#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

enum class ElevationAnswer {
  kGranted,    // the program may be started with administrator rights
  kRefused,    // the user was refused the rights
  kCancelled,  // the user cancelled the request
  kFailed,     // the request could not be made at all
};

// Elevation asks for administrator rights and starts a program with them. The system service
// answers kGranted at once when the process already runs as the superuser (the program is then
// started directly); otherwise it needs the desktop's privilege helper ("pkexec") and a desktop
// session, and the helper asks the user for a password when the program starts (a refusal then
// shows as the helper's exit status 126 or 127, not as an answer of Authorize). Without them
// Authorize answers kFailed. Process-wide, owned by the platform layer; any thread may call.
class Elevation {
 public:
  virtual ~Elevation() = default;

  // Asks for the rights; the user may be asked here.
  virtual ElevationAnswer Authorize() = 0;
  // Starts the program with the rights Authorize granted; as ProcessSpawner::Spawn. The id is
  // that of the process that runs the program or of the helper that runs it; either ends when
  // the program ends.
  virtual int Execute(const SpawnRequest& request, pid_t* pid, int* outputFd) = 0;
};

Elevation& GetElevation();
// Puts `elevation` in place of the system's (nullptr puts it back); answers the one before.
Elevation* SetElevationForTesting(Elevation* elevation);
using ScopedElevationForTesting = ScopedServiceForTesting<Elevation, &SetElevationForTesting>;

// An elevation service for tests: Authorize answers the answer it was made with (and counts the
// requests); Execute records the request and starts the program without any rights through
// the spawner in use (GetProcessSpawner). Any thread may call.
class FakeElevation final : public Elevation {
 public:
  explicit FakeElevation(ElevationAnswer answer) : m_answer(answer) {}

  ElevationAnswer Authorize() override;
  int Execute(const SpawnRequest& request, pid_t* pid, int* outputFd) override;

  int AuthorizeCount() const { return m_asked.load(); }
  std::vector<SpawnRequest> Executed() const;

 private:
  const ElevationAnswer m_answer;
  std::atomic<int> m_asked{0};
  mutable std::mutex m_mutex;
  std::vector<SpawnRequest> m_executed;  // guarded by m_mutex
};

}  // namespace Quillmar::Platform
