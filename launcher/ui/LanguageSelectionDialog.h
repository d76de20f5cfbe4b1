// The choice of a game's install languages: one check box per offered language in two columns;
// locked languages are shown disabled; OK is refused while nothing is checked.
//
// Made on the stack by the options screen for one modal run. Threads: the GUI thread.
#pragma once

#include <string>
#include <vector>

#include "launcher/ui/FramelessDialog.h"

class QCheckBox;
class QGridLayout;

class LanguageSelectionDialog : public QFramelessDialog {
  Q_OBJECT

 public:
  LanguageSelectionDialog(const std::vector<std::string>& locked,
                          const std::vector<std::string>& offered,
                          const std::vector<std::string>& preselected, QWidget* parent = nullptr);

  // The checked codes: locked ones first, then the others, each in grid order.
  std::vector<std::string> SelectedLocales() const;
  std::vector<QCheckBox*> Boxes() const;

 Q_SIGNALS:
  void on_okButton_clicked();
  void on_cancelButton_clicked();

 public Q_SLOTS:
  void tryAccept();

 private:
  void AddBoxes(const std::vector<std::string>& offered);
  void SetSelected(const std::vector<std::string>& locked,
                   const std::vector<std::string>& preselected);

  QGridLayout* m_grid = nullptr;
};
