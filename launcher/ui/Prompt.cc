/*
 * Builds a dialog from its form and keeps the text, the captions and the button flags as members.
 * The constructor, both setters and Retranslate end in ApplyTexts, which rewrites the visible
 * wording from those members. The two click signals are chained straight to accept and reject, so
 * the dialog's result comes from Qt's own handling.
 */
#include "launcher/ui/Prompt.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>

#include "launcher/ui/LabelFitting.h"
#include "launcher/ui/UiLoader.h"
#include "launcher/ui/UiServices.h"
#include "launcher/ui/Widgets.h"

Prompt::Prompt(const QString& text, int32_t buttons, QWidget* parent)
    : QFramelessDialog(parent), m_text(text), m_buttons(buttons) {
  // Merging puts the form's widgets directly into the dialog. The lookups below need them to
  // exist, and each pointer stays null if the form lacks that widget.
  QBUiLoader::Load(this, QBUiLoader::FormNameOf(this), true);
  m_yesButton = findChild<QBPushButton*>(QStringLiteral("yesButton"));
  m_noButton = findChild<QBPushButton*>(QStringLiteral("noButton"));
  m_frame = findChild<QFrame*>(QStringLiteral("frame"));
  m_textLabel = findChild<QLabel*>(QStringLiteral("textBrowser"));
  Corvane::ApplyLocaleFonts(this);
  if (m_frame != nullptr) m_frame->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (m_textLabel != nullptr) m_textLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(this, &Prompt::on_yesButton_clicked, this, &QDialog::accept);
  connect(this, &Prompt::on_noButton_clicked, this, &QDialog::reject);
  // With 12 (Ok and Cancel) both buttons show; with 4 the test against kNo | kCancel gives 0 and
  // the second one is hidden.
  if (m_yesButton != nullptr) m_yesButton->setVisible((buttons & (kYes | kOk)) != 0);
  if (m_noButton != nullptr) m_noButton->setVisible((buttons & (kNo | kCancel)) != 0);
  ApplyTexts();
}

void Prompt::SetText(const QString& text) {
  m_text = text;
  ApplyTexts();
}

void Prompt::SetButtonTexts(const QString& yesCaption, const QString& noCaption) {
  m_yesCaption = yesCaption;
  m_noCaption = noCaption;
  ApplyTexts();
}

void Prompt::ApplyTexts() {
  if (m_textLabel != nullptr) {
    m_textLabel->setText(m_text);
    Corvane::WrapLabelBalanced(m_textLabel);
  }
  // A caption set by the caller wins over the flag's. With flags 3 and no captions neither branch
  // runs, and the button keeps the wording it already has.
  if (m_noButton != nullptr) {
    if (!m_noCaption.isEmpty()) m_noButton->setText(m_noCaption);
    else if (m_buttons & kCancel) m_noButton->setText(tr("Cancel"));
  }
  if (m_yesButton != nullptr) {
    if (!m_yesCaption.isEmpty()) m_yesButton->setText(m_yesCaption);
    else if (m_buttons & kOk) m_yesButton->setText(tr("Ok"));
  }
  setWindowTitle(Corvane::GetUiServices().ProductTitle());
}

void Prompt::keyPressEvent(QKeyEvent* event) {
  // The modifiers must equal Control exactly, so Control-Shift-C goes on to the base class.
  if (event->key() == Qt::Key_C && event->modifiers() == Qt::ControlModifier) {
    QApplication::clipboard()->setText(m_text);
    return;
  }
  QFramelessDialog::keyPressEvent(event);
}
