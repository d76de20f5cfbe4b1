/*
 * Handles keys, language changes and the exit signal for full-window pages, and adds the welcome
 * page on top. A language change sets the fonts at once but only posts an event for the texts;
 * event() later turns that into a call of the virtual Retranslate. The welcome page turns button
 * clicks into signals and leaves the work to whoever is connected.
 */
#include "launcher/ui/Screen.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>

#include "launcher/ui/FramelessDialog.h"
#include "launcher/ui/LabelFitting.h"
#include "launcher/ui/UiLoader.h"
#include "launcher/ui/UiServices.h"
#include "launcher/ui/Widgets.h"

Screen::Screen(int32_t mode) : QWidget(nullptr), m_mode(mode) {}

void Screen::VerifyExit() { Q_EMIT exitApproved(); }

bool Screen::event(QEvent* event) {
  if (event->type() == static_cast<QEvent::Type>(Corvane::kRetranslateEvent)) {
    Retranslate();
    return true;
  }
  return QWidget::event(event);
}

void Screen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (m_defaultButton != nullptr && m_defaultButton->isEnabled()) m_defaultButton->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void Screen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::LanguageChange) return;
  Corvane::ApplyLocaleFonts(this);
  // Low priority lets other pending events go first. The queue takes ownership of the event, so it
  // must be on the heap and is not deleted here.
  QCoreApplication::postEvent(
      this, new QEvent(static_cast<QEvent::Type>(Corvane::kRetranslateEvent)), Qt::LowEventPriority);
}

InstallScreen::InstallScreen() : Screen(0) {
  // Without merging, the form stays one child widget of the screen; findChild searches recursively
  // and still reaches the buttons.
  QBUiLoader::Load(this, QBUiLoader::FormNameOf(this), false);
  m_installButton = findChild<QBPushButton*>(QStringLiteral("installButton"));
  m_manualButton = findChild<QBPushButton*>(QStringLiteral("manualButton"));
  Corvane::ApplyLocaleFonts(this);
  if (m_installButton != nullptr) m_installButton->DisableReleaseSound();
  if (m_manualButton != nullptr) m_manualButton->DisableReleaseSound();
  SetDefaultButton(m_installButton);
}

void InstallScreen::onInstallSetupError() {
  if (m_installButton != nullptr) m_installButton->setEnabled(true);
}

void InstallScreen::on_installButton_clicked() {
  // Disabling comes before the signal: a second click or Return cannot repeat the request, and a
  // receiver that reports an error during the emit has its re-enabling kept.
  if (m_installButton != nullptr) m_installButton->setEnabled(false);
  Q_EMIT userRequestedInstall();
}

void InstallScreen::on_manualButton_clicked() {
  Corvane::GetUiServices().Play(":ExternalLink.wav", 100);
  // Clears the hover state, which could otherwise stay on the button when another window opens
  // over it.
  if (m_manualButton != nullptr) m_manualButton->setAttribute(Qt::WA_UnderMouse, false);
  Corvane::GetUiServices().OpenUrl(QUrl(Corvane::GetUiServices().LinkUrl(Corvane::kUiLinkManual)));
}

void InstallScreen::on_exitButton_clicked() { Q_EMIT userRequestedExit(); }
