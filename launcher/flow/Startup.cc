/*
 * Takes the Launcher from process entry to exit status. The entry sets the working folder and log
 * sink, then the main routine reads its options, makes the Qt application and settles whether
 * another Launcher already runs. If this process goes on, both single-instance mechanisms are
 * pointed at the UI controller's window and the event loop runs. Afterwards the shared start-up
 * flag decides whether a new copy is started, and teardown follows.
 */
#include "launcher/flow/Startup.h"

#include <cstring>

#include "core/System/File/Bundle.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/Thread/Sleep.h"
#include "launcher/flow/LauncherPaths.h"
#include "launcher/flow/SingleApplication.h"
#include "launcher/flow/SingleInstance.h"
#include "launcher/product/LauncherLog.h"

namespace Corvane {
namespace {

constexpr size_t kPathBufferSize = 1024;
constexpr const char* kGamePrefix = "--game=";
constexpr const char* kTestOption = "--test";
constexpr const char* kWebKitVersion = "2.0.0";

// "the part after the first '=' (the whole answer when it has none)".
std::string ProductCodeOf(const std::string& answer) {
  // "--game=qor" gives "qor"; an answer of "qor" comes back unchanged.
  const size_t equals = answer.find('=');
  return equals == std::string::npos ? answer : answer.substr(equals + 1);
}

}  // namespace

void ILauncherProgram::Relaunch(const std::vector<std::string>& arguments) {
  Corvane::Relaunch(arguments);
}

void ILauncherProgram::Pause(uint32_t milliseconds) { Quillmar::Thread::Sleep(milliseconds); }

QString ILauncherProgram::SingleApplicationId() const {
  return QString::fromLatin1(SingleApplication::kDefaultId);
}

StartOptions ReadStartOptions(int argc, char** argv) {
  StartOptions options;
  for (int i = 0; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    if (strncmp(argv[i], kGamePrefix, strlen(kGamePrefix)) == 0) options.identity = argv[i];
    if (strcmp(argv[i], kTestOption) == 0) options.test = true;
  }
  return options;
}

bool LauncherMain(bool relaunch, int argc, char** argv, ILauncherProgram& program) {
  // Read before the Qt application is made, because Qt may remove arguments it recognises from
  // argc and argv.
  const StartOptions options = ReadStartOptions(argc, argv);
  std::unique_ptr<QCoreApplication> application = program.MakeApplication(argc, argv);
  auto single = std::make_unique<SingleApplication>(program.SingleApplicationId(),
                                                    QString::fromStdString(options.identity));

  std::string line;
  for (int i = 0; i < argc; ++i) {
    line += ' ';
    line += argv[i] != nullptr ? argv[i] : "";
  }
  LogPrintf("Starting %s\n", line.c_str());
  LogPrintf("Using QT Webkit Version %s\n", kWebKitVersion);

  // With "--test" isRunning is never called, so such a process neither takes the lock nor listens
  // for messages.
  if (!options.test) {
    bool running = true;
    // Eleven checks with ten pauses of 500 ms give a Launcher that is just exiting about five
    // seconds to release the lock. The first check has no pause before it.
    for (int check = 0; check < kInstanceChecks && running; ++check) {
      if (check > 0) program.Pause(kInstanceCheckPauseMs);
      running = single->isRunning();
    }
    if (running) {
      LogPrintf("Another instance is already running.  Shutting down...\n");
      const std::string answer =
          single->sendMessage(QString::fromLatin1(kActivateMessage), kActivateTimeoutMs)
              .toStdString();
      // No answer, or the same identity, ends this process. A different one lets it carry on
      // beside the other Launcher: if "--game=abc" answers a "--game=qor" process, "abc" is
      // recorded and start-up continues without the lock.
      if (answer.empty() || answer == options.identity) return false;
      SetAnotherLauncherProductCode(ProductCodeOf(answer));
    }
  }

  std::unique_ptr<IStartupUI> ui = program.MakeUIController();
  IStartupUI* window = ui.get();
  single->setActivationCallback([window] { window->ActivateMainWindow(); }, true);
  QObject::connect(single.get(), &SingleApplication::messageReceived, single.get(),
                   &SingleApplication::activateWindow);
  SingleInstance::SetWakeUpHandler([window] { window->ActivateMainWindow(); });
  program.PrepareApplication(*application, *ui);

  const int code = application->exec();

  if (StartupFlag()) {
    QStringList arguments = application->arguments();
    // The first entry is the program's own path, which is not an argument for the new copy.
    if (!arguments.isEmpty()) arguments.removeFirst();
    std::vector<std::string> texts;
    for (const QString& argument : arguments) texts.push_back(argument.toStdString());
    LogPrintf("Relaunching Launcher with args %s\n", arguments.join(QLatin1Char(' ')).toUtf8().constData());
    // This process still holds its lock here, so the new copy relies on its repeated checks to
    // outlast the teardown below.
    program.Relaunch(texts);
  }
  // The handler holds a raw window pointer, so it is cleared before the controller is destroyed.
  SingleInstance::SetWakeUpHandler(nullptr);
  ui.reset();
  single.reset();
  return code != 0;
}

bool RunInAutoreleasePool(bool relaunch, int argc, char** argv, ILauncherProgram& program) {
  return LauncherMain(relaunch, argc, argv, program);
}

int LauncherProcessMain(int argc, char** argv, ILauncherProgram& program) {
  char bundle[kPathBufferSize] = {};
  char folder[kPathBufferSize] = {};
  if (Quillmar::Process::GetBundlePath(bundle, sizeof bundle)) {
    Quillmar::File::SplitPath(bundle, folder, sizeof folder, nullptr, 0);
  }
  Quillmar::File::SetWorkingDirectory(folder);
  InstallLauncherLogSink();
  return RunInAutoreleasePool(StartupFlag(), argc, argv, program) ? 1 : 0;
}

}  // namespace Corvane
