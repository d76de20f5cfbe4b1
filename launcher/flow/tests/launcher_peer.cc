// The other Launcher of the two-process start-up tests. Modes:
//   launcher_peer app <id> <identity>      holds the single-application lock; prints "ready",
//                                          then "message <text>" for the first message, and ends
//   launcher_peer launcher <id> <args...>  runs the Launcher's start-up with a stand-in UI; prints
//                                          "ready" once its UI is made, "activated" when a newer
//                                          Launcher activates it, and ends
//   launcher_peer instance <name>          claims the per-installation name; prints "claim <n>",
//                                          then "woken" when a later process wakes it, and ends
// A first argument "--as-nobody" makes the peer another user (uid and gid 65534) first.
// Every mode gives up after ten seconds with exit status 3.
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "launcher/flow/SingleApplication.h"
#include "launcher/flow/SingleInstance.h"
#include "launcher/flow/Startup.h"

namespace {

constexpr int kGiveUpMs = 10000;
constexpr uid_t kNobody = 65534;

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void GiveUpLater() {
  QTimer::singleShot(kGiveUpMs, [] { QCoreApplication::exit(3); });
}

class StandInUI : public Corvane::IStartupUI {
 public:
  StandInUI() { Say("ui other=" + Corvane::AnotherLauncherProductCode()); }
  void ActivateMainWindow() override {
    Say("activated");
    QCoreApplication::exit(0);
  }
};

class PeerProgram : public Corvane::ILauncherProgram {
 public:
  explicit PeerProgram(QString id) : m_id(std::move(id)) {}
  std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv) override {
    return std::make_unique<QCoreApplication>(argc, argv);
  }
  std::unique_ptr<Corvane::IStartupUI> MakeUIController() override {
    return std::make_unique<StandInUI>();
  }
  void PrepareApplication(QCoreApplication&, Corvane::IStartupUI&) override {
    Say("ready");
    GiveUpLater();
  }
  void Pause(uint32_t) override {}
  QString SingleApplicationId() const override { return m_id; }

 private:
  QString m_id;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--as-nobody") == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) return 5;
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  if (mode == "launcher") {
    PeerProgram program(QString::fromUtf8(argv[2]));
    // The Launcher's own arguments: the program path, then everything after the id.
    std::vector<char*> arguments = {argv[0]};
    for (int i = 3; i < argc; ++i) arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    return Corvane::LauncherMain(false, static_cast<int>(arguments.size()) - 1, arguments.data(),
                                 program)
               ? 1
               : 0;
  }
  QCoreApplication application(argc, argv);
  GiveUpLater();
  if (mode == "app" && argc >= 4) {
    Corvane::SingleApplication single(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]));
    if (single.isRunning()) return 4;
    QObject::connect(&single, &Corvane::SingleApplication::messageReceived,
                     [](const QString& text) {
                       Say("message " + text.toStdString());
                       QCoreApplication::exit(0);
                     });
    Say("ready");
    return application.exec();
  }
  if (mode == "instance") {
    Corvane::SingleInstance::SetWakeUpHandler([] {
      Say("woken");
      QCoreApplication::exit(0);
    });
    const int claim = Corvane::SingleInstance::Claim(argv[2]);
    Say("claim " + std::to_string(claim));
    if (claim != 0) return 0;
    return application.exec();
  }
  return 2;
}
