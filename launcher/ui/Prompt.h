// The Launcher's message and question box: a frameless dialog with a text and up to two buttons.
//
// Button flags: 1 yes button with the form's caption ("Yes"), 2 no button ("No"), 4 yes button
// captioned "Ok", 8 no button captioned "Cancel"; common sets are 3, 4 and 12. Yes accepts, no
// rejects. Captions given with SetButtonTexts replace those. A plain text is refitted to the
// label; rich text (containing "<") is shown as it is. Control-C copies the text.
//
// Callers run it modally (exec) or show it and connect accepted() and rejected(). The parent is
// the main window (MainWindowInstance) unless one is given.
// Threads: the GUI thread.
#pragma once

#include <QString>

#include <cstdint>

#include "launcher/ui/FramelessDialog.h"

class QBPushButton;
class QFrame;
class QLabel;

class Prompt : public QFramelessDialog {
  Q_OBJECT

 public:
  enum Buttons : int32_t { kYes = 1, kNo = 2, kOk = 4, kCancel = 8 };

  Prompt(const QString& text, int32_t buttons, QWidget* parent = nullptr);

  void SetText(const QString& text);
  void SetButtonTexts(const QString& yesCaption, const QString& noCaption);
  QString Text() const { return m_text; }

 Q_SIGNALS:
  // Wired by name to the form's buttons.
  void on_yesButton_clicked();
  void on_noButton_clicked();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void Retranslate() override { ApplyTexts(); }

 private:
  void ApplyTexts();

  QBPushButton* m_yesButton = nullptr;
  QBPushButton* m_noButton = nullptr;
  QFrame* m_frame = nullptr;
  QLabel* m_textLabel = nullptr;
  QString m_text;
  QString m_yesCaption;
  QString m_noCaption;
  int32_t m_buttons;
};
