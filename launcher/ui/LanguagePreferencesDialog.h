// The choice of three languages at once: the text language, the speech and movie language and
// the download region. Both language boxes offer the product's languages; the region box the
// regions the product offers for the text language, the current region selected.
//
// On OK the dialog reports only what changed, as three four-letter codes of which an unchanged
// one is empty (languagesChanged, nothing when all three are unchanged). It writes no files and
// sends nothing to the Vedev: the main window turns the signal into a reload of the localization.
// The form is not among the compiled-in forms; the main window offers the dialog only when a
// resource bundle supplies ":LanguagePreferencesDialog.ui".
//
// Made by the main window each time the player asks for it. Threads: the GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/ui/FramelessDialog.h"

class QComboBox;

namespace Corvane {
struct Game;
}

class LanguagePreferencesDialog : public QFramelessDialog {
  Q_OBJECT

 public:
  LanguagePreferencesDialog(QWidget* parent, const std::vector<std::string>& languages,
                            const std::string& textLocale, const std::string& speechLocale);

  // The languages the dialog offers for a product: what its install form offered, else the
  // languages chosen, installed and selected; the interface's when nothing else.
  static std::vector<std::string> LanguagesOf(const Corvane::Game& entry);

  // Appends the codes' native names to the box, the current code's entry selected.
  void FillLanguages(const std::vector<std::string>& languages, const std::string& current,
                     QComboBox* box);
  // Appends the regions' names to the box, the current region selected; the region row is
  // hidden when there is nothing to choose.
  void FillRegions(const std::vector<int32_t>& regions, int32_t current, QComboBox* box);

 Q_SIGNALS:
  void on_cancelButton_clicked();
  // Text, speech and region locale; each empty when that choice did not change.
  void languagesChanged(const std::string& textLocale, const std::string& speechLocale,
                        const std::string& regionLocale);

 private Q_SLOTS:
  void on_okButton_clicked();

 protected:
  virtual void FindWidgets();
  virtual void Populate(const std::vector<std::string>& languages, const std::string& textLocale,
                        const std::string& speechLocale);
  // Works out the changes and reports them.
  virtual void Apply();

 private:
  // The code of the box's entry; empty when the box has none.
  std::string CodeAt(const QComboBox* box) const;

  std::vector<std::string> m_languageCodes;  // those of the text box, then those of the speech box
  std::vector<int32_t> m_regionNumbers;
  std::string m_originalText;
  std::string m_originalSpeech;
  int32_t m_originalRegion = 0;
  QComboBox* m_textBox = nullptr;
  QComboBox* m_speechBox = nullptr;
  QComboBox* m_regionBox = nullptr;
  QWidget* m_regionRow = nullptr;
};
