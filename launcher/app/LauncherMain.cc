// The Launcher program: the Qt application, the UI controller with its main window and flow, the
// windows' services bound to the product layer (ProductServices.h), and the start-up's
// single-instance rule (Startup.h).
//
// Run it with --game=<product code> (for example --game=qor); it finds or starts the Vedev
// through the agent access and drives it. QT_QPA_PLATFORM=offscreen runs it without a display;
// QM_LAUNCHER_SCREENSHOTS=<folder> then keeps a picture of each screen (Screenshots.h).
#include <QApplication>
#include <QIcon>
#include <QSessionManager>

#include <memory>

#include "core/System/Using/ProgramVariant.h"
#include "launcher/flow/Startup.h"
#include "launcher/app/UIController.h"
#include "launcher/app/ProductServices.h"
#include "launcher/app/Screenshots.h"
#include "launcher/app/WidgetMap.h"
#include "launcher/product/LauncherLog.h"
#include "launcher/ui/UiServices.h"
#include "platform/FileModes.h"

namespace {

class LauncherProgram final : public Corvane::ILauncherProgram {
 public:
  std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv) override {
    auto application = std::make_unique<QApplication>(argc, argv);
    // From the first window on, also the boxes shown before the main window exists.
    Corvane::StartWidgetMapForTesting(*application);
    return application;
  }

  std::unique_ptr<Corvane::IStartupUI> MakeUIController() override {
    return std::make_unique<Corvane::UIController>();
  }

  void PrepareApplication(QCoreApplication& application, Corvane::IStartupUI& ui) override {
    auto& controller = static_cast<Corvane::UIController&>(ui);
    auto* gui = qobject_cast<QApplication*>(&application);
    if (gui == nullptr) return;
    gui->setQuitOnLastWindowClosed(false);
    const QString icon = Corvane::GetUiServices().IconResource();
    if (!icon.isEmpty()) gui->setWindowIcon(QIcon(icon));
    QObject::connect(gui, &QGuiApplication::commitDataRequest, &controller,
                     &Corvane::UIController::onCommitDataRequest);
    controller.ActivateMainWindow();
    Corvane::StartScreenshotsFromEnvironment(*gui);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: the Launcher's logs, locks and folders are never writable by other users,
  // whatever mask it was started with (the Vedev it starts inherits the mask too).
  Quillmar::Platform::GuardFileCreationMask();
  // The core library's texts and system log lines of the Launcher's build.
  Quillmar::Using::SetProgramVariant(Quillmar::Using::ProgramVariant::kLauncher);
  Corvane::InstallLauncherLogSink();
  Corvane::ProductUiServices services;
  services.Install();
  LauncherProgram program;
  return Corvane::LauncherProcessMain(argc, argv, program);
}
