/*
 * Fills three combo boxes once, in the constructor, and turns their indexes back into codes when
 * OK is pressed. Two lists run beside the boxes: an index is looked up in m_languageCodes or
 * m_regionNumbers, so whatever fills a box must append to its list in the same order. Populate
 * also records the opening text, speech and region, and Apply compares the choices with these.
 * LanguagesOf is static because its result is needed before a dialog exists.
 */
#include "launcher/ui/LanguagePreferencesDialog.h"

#include <QComboBox>

#include <algorithm>

#include "launcher/product/ProductRegistry.h"
#include "launcher/ui/LabelFitting.h"
#include "launcher/ui/LocaleHelpers.h"
#include "launcher/ui/UiLoader.h"

namespace {
// Region value in Apply while the region box has no usable entry; the region code then stays
// empty, which reads as unchanged.
constexpr int32_t kNoRegion = 7;

// The box's current index when it names an entry of a list of `size`; -1 otherwise.
int IndexIn(const QComboBox* box, size_t size) {
  // A form may lack a box: the -1 becomes an empty code in CodeAt, and Apply counts that choice as
  // unchanged.
  if (box == nullptr || box->count() == 0) return -1;
  const int index = box->currentIndex();
  return index >= 0 && static_cast<size_t>(index) < size ? index : -1;
}
}  // namespace

LanguagePreferencesDialog::LanguagePreferencesDialog(QWidget* parent,
                                                     const std::vector<std::string>& languages,
                                                     const std::string& textLocale,
                                                     const std::string& speechLocale)
    : QFramelessDialog(parent) {
  QBUiLoader::Load(this, QBUiLoader::FormNameOf(this), true);
  // The form must be loaded before its boxes can be found, and they must be found before Populate
  // fills them. FindWidgets and Populate are virtual, but called from the constructor they run
  // this class's versions, not a derived class's overrides.
  FindWidgets();
  Corvane::ApplyLocaleFonts(this);
  Populate(languages, textLocale, speechLocale);
  connect(this, &LanguagePreferencesDialog::on_cancelButton_clicked, this, &QDialog::reject);
}

std::vector<std::string> LanguagePreferencesDialog::LanguagesOf(const Corvane::Game& entry) {
  std::vector<std::string> languages = entry.offeredInstallLanguages;
  if (!languages.empty()) return languages;
  // An installed game was offered nothing this run (no install form was read; the third game's
  // form offers none at all): the game's own languages are there to choose from.
  const auto add = [&](const std::string& code) {
    // Empty codes and repeats are dropped and the order of first appearance is kept: chosen
    // {deDE}, locked {enUS, deDE} and selected "enUS" give {deDE, enUS}.
    if (code.empty()) return;
    if (std::find(languages.begin(), languages.end(), code) == languages.end()) {
      languages.push_back(code);
    }
  };
  for (const std::string& code : entry.chosenInstallLanguages) add(code);
  for (const std::string& code : entry.lockedInstallLanguages) add(code);
  add(entry.selectedLocale);
  add(entry.assetLocale);
  if (languages.empty()) add(entry.locale.empty() ? std::string("enUS") : entry.locale);
  return languages;
}

void LanguagePreferencesDialog::FindWidgets() {
  m_textBox = findChild<QComboBox*>(QStringLiteral("languageComboBox"));
  m_speechBox = findChild<QComboBox*>(QStringLiteral("assetLanguageComboBox"));
  m_regionBox = findChild<QComboBox*>(QStringLiteral("regionComboBox"));
  m_regionRow = findChild<QWidget*>(QStringLiteral("regionBox"));
}

void LanguagePreferencesDialog::Populate(const std::vector<std::string>& languages,
                                         const std::string& textLocale,
                                         const std::string& speechLocale) {
  FillLanguages(languages, textLocale, m_textBox);
  // This second call appends the same codes again, so m_languageCodes holds the list twice. Both
  // boxes get the same list in the same order, so an index from either one can be read from the
  // first half: with {deDE, frFR}, index 1 of the speech box gives frFR.
  FillLanguages(languages, speechLocale, m_speechBox);
  m_originalText = textLocale;
  m_originalSpeech = speechLocale;
  const std::vector<int32_t> regions = Corvane::CurrentProductSpecific()->SupportedLocales(
      Corvane::LocaleIndexFromStdString(textLocale));
  m_originalRegion = Corvane::CurrentRegion();
  FillRegions(regions, m_originalRegion, m_regionBox);
}

void LanguagePreferencesDialog::FillLanguages(const std::vector<std::string>& languages,
                                              const std::string& current, QComboBox* box) {
  for (const std::string& code : languages) {
    if (box != nullptr) {
      box->addItem(Corvane::LocaleDisplayTable(QLocale(Corvane::LocaleToQtLocale(code)), code));
      if (code == current) box->setCurrentIndex(box->count() - 1);
    }
    m_languageCodes.push_back(code);
  }
}

void LanguagePreferencesDialog::FillRegions(const std::vector<int32_t>& regions, int32_t current,
                                            QComboBox* box) {
  for (const int32_t region : regions) {
    if (box != nullptr) {
      box->addItem(Corvane::RegionNameText(static_cast<uint32_t>(region)));
      if (region == current) box->setCurrentIndex(box->count() - 1);
    }
    m_regionNumbers.push_back(region);
  }
  // Hiding the row leaves the box filled, so Apply still reads its entry.
  if (regions.size() <= 1 && m_regionRow != nullptr) m_regionRow->hide();
}

std::string LanguagePreferencesDialog::CodeAt(const QComboBox* box) const {
  const int index = IndexIn(box, m_languageCodes.size());
  return index < 0 ? std::string() : m_languageCodes[static_cast<size_t>(index)];
}

void LanguagePreferencesDialog::Apply() {
  std::string text = CodeAt(m_textBox);
  std::string speech = CodeAt(m_speechBox);
  int32_t region = kNoRegion;
  std::string regionCode;
  const int regionIndex = IndexIn(m_regionBox, m_regionNumbers.size());
  if (regionIndex >= 0) {
    region = m_regionNumbers[static_cast<size_t>(regionIndex)];
    // Uses the chosen text language, so it must run before an unchanged `text` is cleared below:
    // an empty code would count as enUS and could give another locale for the same region.
    regionCode = Corvane::LocaleNames(
                     Corvane::LocaleForRegion(region, Corvane::LocaleIndexFromStdString(text)),
                     false)
                     .toStdString();
  }
  if (text == m_originalText) text.clear();
  if (speech == m_originalSpeech) speech.clear();
  if (region == m_originalRegion) regionCode.clear();
  if (text.empty() && speech.empty() && regionCode.empty()) return;
  Q_EMIT languagesChanged(text, speech, regionCode);
}

void LanguagePreferencesDialog::on_okButton_clicked() {
  // Comes before accept, so the change is reported before listeners of accepted hide the dialog.
  Apply();
  accept();
}
