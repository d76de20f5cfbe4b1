// Test support of the Launcher's windows: the offscreen application, services that record the
// sounds, links and choices the windows ask for, and an answerer for the modal prompts.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/flow/tests/WaitUntil.h"
#include "launcher/product/ProductRegistry.h"
#include "launcher/product/tests/PlainProduct.h"
#include "shared/Testing/TempFolder.h"
#include "launcher/ui/Prompt.h"
#include "launcher/ui/UiLoader.h"
#include "launcher/ui/UiServices.h"

namespace Corvane::Testing {

// The QApplication of a test, on the offscreen platform.
inline std::unique_ptr<QApplication> MakeOffscreenApplication(std::vector<std::string>& arguments,
                                                               std::vector<char*>& argv, int& argc) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("LC_ALL", "en_US.UTF-8");
  argv.clear();
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  argc = static_cast<int>(arguments.size());
  return std::make_unique<QApplication>(argc, argv.data());
}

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

// A test of the windows: the offscreen application, the product "qor" with its base rules, the
// recording services, a prompt answerer, and the compiled-in forms.
class UiFixture : public ::testing::Test {
 protected:
  UiFixture() {
    application = MakeOffscreenApplication(m_arguments, m_argv, m_argc);
    // What the windows keep between starts (the sound switch) stays in the test's folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(m_settings.Path()));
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
    ProductRegistry::ResetForTesting();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
  }

  std::unique_ptr<QApplication> application;
  RecordingServices services;
  std::unique_ptr<PromptAnswerer> prompts;  // made once the application exists

 private:
  Shared::Testing::TempFolder m_settings{"launcher-settings"};
  std::vector<std::string> m_arguments = {"/Apps/L.app", "--game=qor"};
  std::vector<char*> m_argv;
  int m_argc = 0;
};

}  // namespace Corvane::Testing
