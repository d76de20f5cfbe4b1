// The Launcher process from its entry to its exit: the working folder, the two options read
// before any window exists ("--game=" and "--test"), the one-Launcher-per-user rule, the UI
// controller, the Qt event loop, and a new copy of the Launcher after a critical self-update.
//
// The program supplies the interface parts through ILauncherProgram (the Qt application object,
// the UI controller, bringing the process to the front, the window icon, the session's save
// request): the start-up itself links no widget code.
//
// Threads: everything here runs on the process's main thread, the Qt GUI thread.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "launcher/flow/StartupState.h"

namespace Corvane {

// The single-instance check: how often and how far apart the running Launcher is looked for.
inline constexpr int kInstanceChecks = 11;
inline constexpr uint32_t kInstanceCheckPauseMs = 500;
inline constexpr int kActivateTimeoutMs = 10000;
inline constexpr const char* kActivateMessage = "activateMainWidget";

// The UI controller as the start-up sees it.
class IStartupUI {
 public:
  virtual ~IStartupUI() = default;
  // The main window leaves the minimised state, rises and becomes active.
  virtual void ActivateMainWindow() = 0;
};

// What the Launcher program makes and does for the start-up.
class ILauncherProgram {
 public:
  virtual ~ILauncherProgram() = default;
  // The Qt application object (the interface layer's QApplication).
  virtual std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv) = 0;
  // The UI controller: reads the remaining options, builds the windows and the flow, and posts
  // the flow's first action.
  virtual std::unique_ptr<IStartupUI> MakeUIController() = 0;
  // After the UI controller: bring the process to the front, set the window icon, let the
  // session's save request allow the main window to close, and keep the application running
  // when its last window closes.
  virtual void PrepareApplication(QCoreApplication& application, IStartupUI& ui) {}
  // Starts the new copy (Corvane::Relaunch).
  virtual void Relaunch(const std::vector<std::string>& arguments);
  // The pause between two single-instance checks.
  virtual void Pause(uint32_t milliseconds);
  // The single-application id every Launcher shares.
  virtual QString SingleApplicationId() const;
};

// The identity argument (the last argument beginning with "--game=", "" when none) and whether
// some argument is exactly "--test".
struct StartOptions {
  std::string identity;
  bool test = false;
};
StartOptions ReadStartOptions(int argc, char** argv);

// Returns true when the event loop ended with a non-zero code. Ends early (false) when another
// Launcher of the same product runs.
bool LauncherMain(bool relaunch, int argc, char** argv, ILauncherProgram& program);
// The autorelease pool of the original platform has no counterpart here.
bool RunInAutoreleasePool(bool relaunch, int argc, char** argv, ILauncherProgram& program);
// The process entry: makes the folder that holds the application bundle the working folder and
// runs the Launcher. The exit status: 1 when the event loop ended with a non-zero code, else 0.
int LauncherProcessMain(int argc, char** argv, ILauncherProgram& program);

}  // namespace Corvane
