/*
 * Translates between the settings' string values and the dialog's controls. The constructor loads
 * the form, sets the controls with LoadPreferences and fills the language box; OK runs the reverse
 * way through SavePreferences and then accepts. Reset asks first, then clears the settings,
 * reloads the controls and writes the language back. The settings object is fetched anew for each
 * access, and a null one makes reads fail and writes do nothing.
 */
#include "launcher/ui/GamePreferenceDialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>

#include "launcher/product/GameConfig.h"
#include "launcher/product/ProductRegistry.h"
#include "launcher/product/SystemInfo.h"
#include "launcher/ui/LabelFitting.h"
#include "launcher/ui/LocaleHelpers.h"
#include "launcher/ui/Prompt.h"
#include "launcher/ui/UiLoader.h"

namespace {

// There must be a current product, as its pointer is followed here; only the settings object may
// be null.
Corvane::GameConfig* Settings() { return Corvane::CurrentProductSpecific()->GameConfig(); }

// The value of the key when the settings hold it.
bool ValueIs(const char* key, const char* expected) {
  Corvane::GameConfig* settings = Settings();
  std::string value;
  return settings != nullptr && settings->GetValue(key, &value) && value == expected;
}

void Write(const char* key, const char* value) {
  if (Corvane::GameConfig* settings = Settings()) settings->SetValue(key, value);
}

void WriteRunOnce() {
  if (Corvane::GameConfig* settings = Settings()) settings->WriteRunOnce();
}

const char* Flag(bool on) { return on ? "1" : "0"; }

}  // namespace

GamePreferenceDialog::GamePreferenceDialog(QWidget* parent,
                                           const std::vector<std::string>& languages,
                                           const std::string& currentLocale)
    : QFramelessDialog(parent) {
  QBUiLoader::Load(this, QBUiLoader::FormNameOf(this), true);
  m_titleBar = findChild<QLabel*>(QStringLiteral("titleBar"));
  m_displayModeBox = findChild<QComboBox*>(QStringLiteral("fullscreenComboBox"));
  m_soundBox = findChild<QCheckBox*>(QStringLiteral("soundAccelerationCheckbox"));
  m_graphicsBox = findChild<QComboBox*>(QStringLiteral("graphicsAPIcomboBox"));
  m_client32Box = findChild<QCheckBox*>(QStringLiteral("launch32BitCheckbox"));
  m_resetButton = findChild<QAbstractButton*>(QStringLiteral("resetButton"));
  m_languageBox = findChild<QComboBox*>(QStringLiteral("languageComboBox"));
  Corvane::ApplyLocaleFonts(this);
  LoadPreferences();
  FillLanguages(languages, currentLocale);
  Retranslate();
  for (QWidget* widget : findChildren<QWidget*>()) {
    if (widget->property("notMac").toBool()) widget->hide();
  }
  connect(this, &GamePreferenceDialog::on_cancelButton_clicked, this, &QDialog::reject);
}

void GamePreferenceDialog::LoadPreferences() {
  if (m_displayModeBox != nullptr) {
    int mode = kFullscreen;
    // "gxMaximize" counts only when "gxWindow" is "1": both "1" give entry 1, "gxWindow" alone
    // gives 0, anything else gives 2. The box's entries must keep the order of DisplayMode.
    if (ValueIs("gxWindow", "1")) mode = ValueIs("gxMaximize", "1") ? kWindowedFullscreen : kWindowed;
    m_displayModeBox->setCurrentIndex(mode);
  }
  if (m_soundBox != nullptr) m_soundBox->setChecked(ValueIs("Sound_EnableHardware", "1"));
  // A missing or unknown value selects entry 0, which SavePreferences writes as "D3D9".
  if (m_graphicsBox != nullptr) m_graphicsBox->setCurrentIndex(ValueIs("gxApi", "D3D11") ? 1 : 0);
  if (m_client32Box != nullptr) {
    if (Corvane::SystemInfo::Is64BitCapableCached()) {
      m_client32Box->setEnabled(true);
      m_client32Box->setChecked(ValueIs("launchThirtyTwoBitClient", "1"));
    } else {
      // A machine without 64-bit support has only the 32-bit client.
      m_client32Box->setChecked(true);
      // Disabled but still checked, so SavePreferences writes "1" on such a machine.
      m_client32Box->setEnabled(false);
    }
  }
}

// Appends to the box and to m_languageCodes together, so box entry i stands for code i. A second
// call would add the languages again, so the constructor calls it once and a reset does not.
void GamePreferenceDialog::FillLanguages(const std::vector<std::string>& languages,
                                         const std::string& currentLocale) {
  for (const std::string& code : languages) {
    if (m_languageBox != nullptr) {
      m_languageBox->addItem(
          Corvane::LocaleDisplayTable(QLocale(Corvane::LocaleToQtLocale(code)), code));
      if (code == currentLocale) m_languageBox->setCurrentIndex(m_languageBox->count() - 1);
    }
    m_languageCodes.push_back(code);
  }
  m_currentLocale = currentLocale;
  if (languages.size() <= 1 && m_languageBox != nullptr) m_languageBox->hide();
}

void GamePreferenceDialog::SavePreferences() {
  // The current index is -1 when nothing is selected, which must be ruled out before the cast to
  // size_t.
  if (m_languageBox != nullptr && m_languageBox->count() > 0 && m_languageBox->currentIndex() >= 0 &&
      static_cast<size_t>(m_languageBox->currentIndex()) < m_languageCodes.size()) {
    const std::string code = m_languageCodes[static_cast<size_t>(m_languageBox->currentIndex())];
    if (code != m_currentLocale) {
      Write("locale", code.c_str());
      // Directly connected receivers run now, after "locale" is set but before the other values
      // and the run-once file are written.
      Q_EMIT languageChanged(code);
    }
  }
  const int mode = m_displayModeBox != nullptr ? m_displayModeBox->currentIndex() : kFullscreen;
  Write("gxWindow", Flag(mode != kFullscreen));
  // In fullscreen "gxMaximize" keeps its old value, since LoadPreferences ignores it there.
  if (mode != kFullscreen) Write("gxMaximize", Flag(mode == kWindowedFullscreen));
  Write("Sound_EnableHardware", Flag(m_soundBox != nullptr && m_soundBox->isChecked()));
  Write("gxApi",
        m_graphicsBox != nullptr && m_graphicsBox->currentIndex() == 1 ? "D3D11" : "D3D9");
  Write("launchThirtyTwoBitClient", Flag(m_client32Box != nullptr && m_client32Box->isChecked()));
  // Comes last so that all the values set above are in place when the file is written.
  WriteRunOnce();
}

void GamePreferenceDialog::ResetPreferences() {
  // This is the locale given to FillLanguages, not the entry now selected in the box.
  Write("locale", m_currentLocale.c_str());
  WriteRunOnce();
}

void GamePreferenceDialog::on_okButton_clicked() {
  SavePreferences();
  accept();
}

void GamePreferenceDialog::on_resetButton_clicked() {
  // Closes the dialog before the question appears. The object itself must outlive the question,
  // because its members are used after exec returns.
  reject();
  Prompt question(QCoreApplication::translate(
                      "Corvane::MainWindow",
                      "Are you sure you want to reset all game preferences?"),
                  Prompt::kYes | Prompt::kNo);
  if (question.exec() != QDialog::Accepted) return;
  // The order matters: the reset comes first, so that the controls reload from the cleared
  // settings and the language written afterwards is not wiped.
  if (Corvane::GameConfig* settings = Settings()) settings->Reset();
  LoadPreferences();
  ResetPreferences();
}

void GamePreferenceDialog::Retranslate() {
  if (m_titleBar != nullptr) setWindowTitle(m_titleBar->text());
}
