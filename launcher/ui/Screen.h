// What the main window shows inside its screen holder: one screen per phase of the flow.
//
// A screen has a mode number (the UI controller sets one per flow state; the progress screen
// shows a text per mode), a default button that Return and Enter click while it is enabled (a
// disabled or missing one swallows the key), a retranslation that runs in a later turn of the
// event loop after a language change, and the exit handshake: VerifyExit emits exitApproved()
// when the Launcher may end (the base at once).
//
// The install welcome screen offers Install, the manual and Exit; its Install button stays
// disabled from the click until onInstallSetupError().
// Threads: the GUI thread.
#pragma once

#include <QWidget>

#include <cstdint>

class QAbstractButton;
class QBPushButton;

class Screen : public QWidget {
  Q_OBJECT

 public:
  explicit Screen(int32_t mode);

  virtual void VerifyExit();
  virtual void SetMode(int32_t mode) { m_mode = mode; }
  virtual void Retranslate() {}

  int32_t Mode() const { return m_mode; }
  void SetDefaultButton(QAbstractButton* button) { m_defaultButton = button; }

 Q_SIGNALS:
  void exitApproved();

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

  int32_t m_mode;

 private:
  QAbstractButton* m_defaultButton = nullptr;
};

class InstallScreen : public Screen {
  Q_OBJECT

 public:
  InstallScreen();

 Q_SIGNALS:
  void userRequestedInstall();
  void userRequestedExit();

 public Q_SLOTS:
  void onInstallSetupError();

 private Q_SLOTS:
  void on_installButton_clicked();
  void on_manualButton_clicked();
  void on_exitButton_clicked();

 private:
  QBPushButton* m_installButton = nullptr;
  QBPushButton* m_manualButton = nullptr;
};
