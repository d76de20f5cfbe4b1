// Test support of the Launcher's windows: the offscreen application, services that record the
// sounds, links and choices the windows ask for, and an answerer for the modal prompts.
//
// Part of the window harness (library `quillmar_testing_window`), for the tests of
// launcher/ui and the floors above it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/flow/testing/WaitUntil.h"
#include "launcher/product/ProductRegistry.h"
#include "launcher/product/testing/PlainProduct.h"
#include "platform/Testing/TempFolder.h"
#include "launcher/ui/Prompt.h"
#include "launcher/ui/UiLoader.h"
#include "launcher/ui/UiServices.h"
#include "platform/Testing/TempFolder.h"

namespace Corvane::Testing {

// The QApplication of the test program, made by the first call and kept until its tests have run.
// One application per process is what Qt's widgets and QtWebKit are built for: QtWebKit keeps its
// font cache for the whole process, and a page drawn under an application made after an earlier
// one ended uses fonts of the font database that ended with it (a crash in the next test). Each
// call sets what QCoreApplication::arguments() answers to `arguments` (at most
// kMostTestArguments) and puts back what an earlier test left in the application that a new one
// would not have: its application fonts, and a quit (QCoreApplication::exit called while no loop
// ran, as the flow's end does in a test, makes every later modal loop end at once). The platform
// is offscreen unless QT_QPA_PLATFORM names another before the first call (a RealDisplay's).
inline constexpr size_t kMostTestArguments = 16;

class TestApplicationHolder : public ::testing::Environment {
 public:
  static QApplication& Use(const std::vector<std::string>& arguments) {
    static TestApplicationHolder* const holder = [] {
      auto* made = new TestApplicationHolder();
      ::testing::AddGlobalTestEnvironment(made);  // gtest owns it; TearDown ends the application
      return made;
    }();
    holder->SetArguments(arguments);
    if (!holder->m_application) {
      if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
      qputenv("LC_ALL", "en_US.UTF-8");
      holder->m_application = std::make_unique<QApplication>(holder->m_argc, holder->m_argv.data());
    }
    QFontDatabase::removeAllApplicationFonts();
    // A loop of the application's own clears the quit when it ends.
    QTimer::singleShot(0, holder->m_application.get(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    return *holder->m_application;
  }

  void TearDown() override {
    if (!m_application) return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_application.reset();
  }

 private:
  // Qt keeps the count by reference and the array by address, and reads both whenever it is
  // asked for the arguments: both stay where they are and only their contents change.
  void SetArguments(const std::vector<std::string>& arguments) {
    EXPECT_LE(arguments.size(), kMostTestArguments);
    m_strings.assign(arguments.begin(),
                     arguments.begin() + std::min(arguments.size(), kMostTestArguments));
    m_argv.fill(nullptr);
    for (size_t i = 0; i < m_strings.size(); ++i) m_argv[i] = m_strings[i].data();
    m_argc = static_cast<int>(m_strings.size());
  }

  std::vector<std::string> m_strings;
  std::array<char*, kMostTestArguments + 1> m_argv{};
  int m_argc = 0;
  std::unique_ptr<QApplication> m_application;
};

inline QApplication& TestApplication(
    const std::vector<std::string>& arguments = {"/Apps/L.app", "--game=qor"}) {
  return TestApplicationHolder::Use(arguments);
}

// The preference files of the Launcher (QSettings of the user) in a folder of the test's own,
// for as long as the object lives; then the user's folder again.
class PrivateSettings {
 public:
  PrivateSettings() : m_folder("launcher-settings") { SetPath(m_folder.Path()); }
  ~PrivateSettings() {
    SetPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString());
  }
  PrivateSettings(const PrivateSettings&) = delete;
  PrivateSettings& operator=(const PrivateSettings&) = delete;
  const std::string& Path() const { return m_folder.Path(); }

 private:
  static void SetPath(const std::string& path) {
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
      QSettings::setPath(format, QSettings::UserScope, QString::fromStdString(path));
    }
  }
  Quillmar::Testing::TempFolder m_folder;
};

class RecordingServices : public UiServices {
 public:
  RecordingServices() { m_previous = SetUiServices(this); }
  ~RecordingServices() override { SetUiServices(m_previous); }

  bool PlaySound(const std::string& name, bool, bool loop, int32_t, int32_t, int32_t, int32_t,
                 int32_t, int32_t, int32_t) override {
    sounds.push_back(name);
    if (loop) looping.push_back(name);
    return playSucceeds;
  }
  bool StopSound(const std::string& name) override {
    stopped.push_back(name);
    return true;
  }
  void MuteAll() override { muted = true; }
  void ToggleMute() override { muted = !muted; }
  bool IsMuted() override { return muted; }
  void OpenUrl(const QUrl& url) override { urls.push_back(url.toString().toStdString()); }
  QString ProductTitle() override { return QStringLiteral("Tales of Emberfal"); }
  QString LauncherTitle() override { return QStringLiteral("Tales of Emberfal Test Launcher"); }
  // Pages on a closed port of the loopback address: they fail to load, and nothing leaves the
  // machine (no name is looked up).
  QString LinkUrl(int32_t id) override {
    return QStringLiteral("http://127.0.0.1:9/links/%1").arg(id);
  }
  bool IsBeta() override { return beta; }
  bool IsRetail() override { return !beta; }
  QString ProductTitleForCode(const std::string& code) override {
    return QString::fromStdString("Title of " + code);
  }
  QString ChooseFolder(QWidget*, const QString&, const QString& start) override {
    chooserStarts.push_back(start.toStdString());
    if (folderAnswers.empty()) return QString();
    const QString answer = QString::fromStdString(folderAnswers.front());
    folderAnswers.pop_front();
    return answer;
  }
  bool CheckSystemBeforePlay() override {
    ++systemChecks;
    return playAllowed;
  }
  QString MinimumSpecs(const QString& key) override { return QStringLiteral("Needs ") + key; }
  bool ShowUIOnAgentCheck() override { return showUIOnAgentCheck; }
  QString ResourceFolder() override { return resourceFolder; }

  int Count(const std::string& sound) const {
    int n = 0;
    for (const std::string& played : sounds) n += played == sound ? 1 : 0;
    return n;
  }

  std::vector<std::string> sounds;
  std::vector<std::string> looping;
  std::vector<std::string> stopped;
  std::vector<std::string> urls;
  std::vector<std::string> chooserStarts;
  std::deque<std::string> folderAnswers;
  bool playSucceeds = true;
  bool muted = false;
  bool beta = false;
  bool playAllowed = true;
  bool showUIOnAgentCheck = true;
  int systemChecks = 0;
  QString resourceFolder = QStringLiteral("/qor");  // whose forms the windows load

 private:
  UiServices* m_previous = nullptr;
};

// Answers the modal prompts that open while a test runs: each is accepted or rejected by the
// next answer given (accepted when none is left), and its text is kept.
class PromptAnswerer : public QObject {
 public:
  PromptAnswerer() {
    m_timer.setInterval(20);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { AnswerOpenPrompt(); });
    m_timer.start();
  }
  void Queue(bool accept) { m_answers.push_back(accept); }

  std::vector<QString> texts;

 private:
  void AnswerOpenPrompt() {
    auto* prompt = qobject_cast<Prompt*>(QApplication::activeModalWidget());
    if (prompt == nullptr || !prompt->isVisible()) return;
    texts.push_back(prompt->Text());
    bool accept = true;
    if (!m_answers.empty()) {
      accept = m_answers.front();
      m_answers.pop_front();
    }
    if (accept) prompt->accept();
    else prompt->reject();
  }

  QTimer m_timer;
  std::deque<bool> m_answers;
};

// A test of the windows: the test program's application, preference files of the test's own, the
// product "qor" with its base rules, the recording services, a prompt answerer, and the
// compiled-in forms.
class UiFixture : public ::testing::Test {
 protected:
  UiFixture() {
    TestApplication();
    InitLauncherResources();
    ProductRegistry::ResetForTesting();
    UsePlainProducts();
    ProductRegistry::Instance().SetCurrentProductCode("qor");
    CurrentProductEntry().locale = "enUS";
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    prompts = std::make_unique<PromptAnswerer>();
  }
  ~UiFixture() override {
    prompts.reset();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ProductRegistry::ResetForTesting();
  }

  PrivateSettings preferenceFiles;
  RecordingServices services;
  std::unique_ptr<PromptAnswerer> prompts;  // made once the application exists
};

}  // namespace Corvane::Testing
