// The main game's own settings set from the Launcher: display mode, sound hardware
// acceleration, graphics interface, the 32-bit client and the game's language, and a button that
// resets every game setting.
//
// The dialog reads and writes the game's settings files through the current product's settings
// object (GameConfig.h): OK writes the controls into the Launcher's run-once file, never into the
// game's own "Config.qtx"; a confirmed reset deletes both files and writes the game's language
// back. A language change is reported by languageChanged, which the main window turns into a
// reload of the interface translations. Only the main game has the form; with a product that has
// no settings object the controls show the defaults of an empty file and nothing is written.
//
// Made by the main window each time the player asks for it; accept and reject close it.
// Threads: the GUI thread.
#pragma once

#include <string>
#include <vector>

#include "launcher/ui/FramelessDialog.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;

class GamePreferenceDialog : public QFramelessDialog {
  Q_OBJECT

 public:
  // Entries of the display mode box.
  enum DisplayMode { kWindowed = 0, kWindowedFullscreen = 1, kFullscreen = 2 };

  GamePreferenceDialog(QWidget* parent, const std::vector<std::string>& languages,
                       const std::string& currentLocale);

  // Sets the controls from the game's settings.
  void LoadPreferences();
  // Fills the language box with the codes' native names, the current one selected; hides the
  // box when there is nothing to choose.
  void FillLanguages(const std::vector<std::string>& languages, const std::string& currentLocale);
  // Writes the controls into the settings and the run-once file; a new language is also
  // reported by languageChanged.
  void SavePreferences();
  // Keeps the game's language after a reset: writes "locale" with the current locale.
  void ResetPreferences();

 Q_SIGNALS:
  void languageChanged(const std::string& locale);
  void on_cancelButton_clicked();

 private Q_SLOTS:
  void on_okButton_clicked();
  void on_resetButton_clicked();

 protected:
  void Retranslate() override;

 private:
  std::vector<std::string> m_languageCodes;
  QLabel* m_titleBar = nullptr;
  std::string m_currentLocale;
  QComboBox* m_displayModeBox = nullptr;
  QCheckBox* m_soundBox = nullptr;
  QComboBox* m_graphicsBox = nullptr;
  QCheckBox* m_client32Box = nullptr;
  QAbstractButton* m_resetButton = nullptr;
  QComboBox* m_languageBox = nullptr;
};
