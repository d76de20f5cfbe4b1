/*
 * Builds the check boxes from the offered codes and reads the answer back from the boxes
 * themselves; no separate list of codes is kept. Each box carries its code in the "localestr"
 * property, and its enabled and checked states hold the rest. The constructor adds the boxes
 * before SetSelected marks them, and the caller reads SelectedLocales after the modal run.
 */
#include "launcher/ui/LanguageSelectionDialog.h"

#include <QCheckBox>
#include <QGridLayout>

#include <algorithm>

#include "launcher/ui/LabelFitting.h"
#include "launcher/ui/LocaleHelpers.h"
#include "launcher/ui/Prompt.h"
#include "launcher/ui/UiLoader.h"

namespace {
bool Contains(const std::vector<std::string>& codes, const std::string& code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}
std::string CodeOf(const QCheckBox* box) {
  return box->property("localestr").toString().toStdString();
}
}  // namespace

LanguageSelectionDialog::LanguageSelectionDialog(const std::vector<std::string>& locked,
                                                 const std::vector<std::string>& offered,
                                                 const std::vector<std::string>& preselected,
                                                 QWidget* parent)
    : QFramelessDialog(parent) {
  QBUiLoader::Load(this, QBUiLoader::FormNameOf(this), true);
  m_grid = findChild<QGridLayout*>(QStringLiteral("languageGrid"));
  Corvane::ApplyLocaleFonts(this);
  AddBoxes(offered);
  SetSelected(locked, preselected);
  connect(this, &LanguageSelectionDialog::on_okButton_clicked, this,
          &LanguageSelectionDialog::tryAccept);
  connect(this, &LanguageSelectionDialog::on_cancelButton_clicked, this, &QDialog::reject);
}

void LanguageSelectionDialog::AddBoxes(const std::vector<std::string>& offered) {
  if (m_grid == nullptr) return;
  for (size_t i = 0; i < offered.size(); ++i) {
    const std::string& code = offered[i];
    // The box is made without a parent; adding it to the grid hands it to the widget that owns the
    // layout. Two boxes share a row: i = 3 lands in row 1, column 1.
    auto* box = new QCheckBox(
        Corvane::LocaleDisplayTable(QLocale(Corvane::LocaleToQtLocale(code)), code));
    box->setProperty("localestr", QString::fromStdString(code));
    box->setFocusPolicy(Qt::NoFocus);
    const int row = static_cast<int>(i / 2);
    if (i % 2 == 0) m_grid->setRowMinimumHeight(row, 35);
    m_grid->addWidget(box, row, static_cast<int>(i % 2));
  }
}

std::vector<QCheckBox*> LanguageSelectionDialog::Boxes() const {
  std::vector<QCheckBox*> boxes;
  if (m_grid == nullptr) return boxes;
  for (int i = 0; i < m_grid->count(); ++i) {
    // Spacers and nested layouts have no widget, so the cast gives null and they are skipped.
    if (auto* box = qobject_cast<QCheckBox*>(m_grid->itemAt(i)->widget())) boxes.push_back(box);
  }
  return boxes;
}

void LanguageSelectionDialog::SetSelected(const std::vector<std::string>& locked,
                                          const std::vector<std::string>& preselected) {
  for (QCheckBox* box : Boxes()) {
    const std::string code = CodeOf(box);
    // Locking only disables a box. A locked language is checked only if it is also preselected,
    // and a code that was not offered has no box and is ignored.
    if (Contains(locked, code)) box->setEnabled(false);
    if (Contains(preselected, code)) box->setChecked(true);
  }
}

std::vector<std::string> LanguageSelectionDialog::SelectedLocales() const {
  std::vector<std::string> selected;
  for (QCheckBox* box : Boxes()) {
    // A disabled box is taken for a locked one. With enUS, deDE, frFR offered, frFR locked, and
    // enUS and frFR checked, the result is {frFR, enUS}.
    if (!box->isEnabled() && box->isChecked()) selected.push_back(CodeOf(box));
  }
  for (QCheckBox* box : Boxes()) {
    if (box->isEnabled() && box->isChecked()) selected.push_back(CodeOf(box));
  }
  return selected;
}

void LanguageSelectionDialog::tryAccept() {
  for (QCheckBox* box : Boxes()) {
    // A checked locked box counts too, so OK can succeed without any choice by the player.
    if (box->isChecked()) {
      accept();
      return;
    }
  }
  Prompt notice(tr("Please choose at least one language."), Prompt::kOk);
  notice.exec();
}
