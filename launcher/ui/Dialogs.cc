/*
 * Loads a form into each of three dialogs and looks its widgets up by object name, so the load has
 * to come before the lookups. A lookup that finds nothing leaves a null pointer, and that widget
 * is skipped from then on. The caller passes in settings, figures or keys, which the dialog writes
 * to its widgets. The OK and Cancel signals are relayed to accept and reject; the preference
 * getters read the boxes themselves.
 */
#include "launcher/ui/Dialogs.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "launcher/agent/CommandResults.h"
#include "launcher/ui/LabelFitting.h"
#include "launcher/ui/LocaleHelpers.h"
#include "launcher/ui/UiLoader.h"
#include "launcher/ui/UiServices.h"

namespace {
bool Checked(const QCheckBox* box) { return box != nullptr && box->isChecked(); }
}  // namespace

DownloaderPreferenceDialog::DownloaderPreferenceDialog(QWidget* parent) : QFramelessDialog(parent) {
  QBUiLoader::Load(this, QBUiLoader::FormNameOf(this), true);
  // The position in this list is the index that SetPreferences, the getters and m_given share, so
  // a reordering has to be made in all of them.
  static const char* const kNames[] = {"enablePeerCheckbox", "ignoreSpeedTestCheckbox",
                                       "backFillWhilePlayingCheckbox",
                                       "backFillAfterQuittingCheckbox"};
  for (int i = 0; i < 4; ++i) m_boxes[i] = findChild<QCheckBox*>(QString::fromLatin1(kNames[i]));
  m_titleBar = findChild<QLabel*>(QStringLiteral("titleBar"));
  Corvane::ApplyLocaleFonts(this);
  Retranslate();
  for (QWidget* widget : findChildren<QWidget*>()) {
    if (widget->property("hideMeUntilReady").toBool()) widget->hide();
  }
  connect(this, &DownloaderPreferenceDialog::on_okButton_clicked, this, &QDialog::accept);
  connect(this, &DownloaderPreferenceDialog::on_cancelButton_clicked, this, &QDialog::reject);
}

void DownloaderPreferenceDialog::SetPreferences(bool peerToPeer, bool ignoreSpeedTest,
                                                bool whilePlaying, bool afterQuitting) {
  const bool values[4] = {peerToPeer, ignoreSpeedTest, whilePlaying, afterQuitting};
  for (int i = 0; i < 4; ++i) {
    // Kept even when the box is missing, so a missing box that was given true counts as changed.
    m_given[i] = values[i];
    if (m_boxes[i] != nullptr) m_boxes[i]->setChecked(values[i]);
  }
}

bool DownloaderPreferenceDialog::PeerToPeerEnabled() const { return Checked(m_boxes[0]); }
bool DownloaderPreferenceDialog::IgnoreSpeedTest() const { return Checked(m_boxes[1]); }
bool DownloaderPreferenceDialog::BackfillWhilePlaying() const { return Checked(m_boxes[2]); }
bool DownloaderPreferenceDialog::BackfillAfterQuitting() const { return Checked(m_boxes[3]); }

bool DownloaderPreferenceDialog::IsChanged() const {
  for (int i = 0; i < 4; ++i) {
    if (Checked(m_boxes[i]) != m_given[i]) return true;
  }
  return false;
}

void DownloaderPreferenceDialog::Retranslate() {
  if (m_titleBar != nullptr) setWindowTitle(m_titleBar->text());
}

ConnectionInfoDialog::ConnectionInfoDialog(QWidget* parent) : QFramelessDialog(parent) {
  QBUiLoader::Load(this, QBUiLoader::FormNameOf(this), true);
  // Must follow the order of the Line enum, because SetLine picks a label by enumerator. A new
  // enumerator without a name here would leave a null entry at the end of the array.
  static const char* const kNames[kLineCount] = {
      "completed",      "downloaded",        "download_rate",     "local_address",
      "public_address", "p2p_downloaded",    "p2p_download_rate", "direct_downloaded",
      "direct_download_rate", "uploaded",    "upload_rate"};
  for (int i = 0; i < kLineCount; ++i) m_lines[i] = findChild<QLabel*>(QString::fromLatin1(kNames[i]));
  m_titleBar = findChild<QLabel*>(QStringLiteral("titleBar"));
  QWidget* textBox = findChild<QWidget*>(QStringLiteral("textLayout"));
  Corvane::ApplyLocaleFonts(this);
  connect(this, &ConnectionInfoDialog::on_okButton_clicked, this, &QDialog::accept);
  SetLabels(QString());
  Retranslate();
  // FormatValue puts this inside its span tag; without the textLayout widget it stays empty and
  // the span has no attributes.
  if (textBox != nullptr) m_numberStyle = textBox->property("numberStyle").toString();
}

// The index must lie in 0 to kLineCount - 1; only the label pointer is tested.
void ConnectionInfoDialog::SetLine(int line, const QString& text) {
  if (m_lines[line] != nullptr) m_lines[line]->setText(text);
}

void ConnectionInfoDialog::SetLabels(const QString& text) {
  SetLine(kCompleted, text);
  for (int i = kDownloaded; i < kLineCount; ++i) SetLine(i, QString());
}

// Returns markup, not plain text. A negative amount becomes 0 before the cast, since -1 as an
// unsigned 64-bit number would be 18446744073709551615.
QString ConnectionInfoDialog::FormatValue(int64_t amount) const {
  return QStringLiteral("<span ") + m_numberStyle + QStringLiteral(">") +
         Corvane::FormatSizeText(static_cast<uint64_t>(std::max<int64_t>(amount, 0))) +
         QStringLiteral("</span>");
}

void ConnectionInfoDialog::ShowInfo(const Corvane::ConnectionInfo& info) {
  // Tested before the total, so that a failed query with a total of 0 is not shown as having no
  // download.
  if (info.error) {
    SetLabels(tr("Couldn't get download connection information."));
    return;
  }
  if (info.total == 0) {
    SetLabels(tr("There is no download in progress."));
    return;
  }
  // The completed figure is a fraction: with a total of 2000 and 0.375, done is 750 and the
  // percentage below is 37, its half cut off by the cast.
  const auto done = static_cast<int64_t>(static_cast<double>(info.total) * info.completed);
  // The first arg call fills %1 and %2 together, the second fills %3; the last percent sign is
  // literal. From here on all eleven lines are written, so no message from SetLabels survives.
  SetLine(kCompleted, tr("Completed: %1 of %2 (%3%)")
                          .arg(FormatValue(done), FormatValue(info.total))
                          .arg(static_cast<int>(info.completed * 100.0)));
  SetLine(kDownloaded, tr("Downloaded: %1").arg(FormatValue(info.downloaded)));
  SetLine(kDownloadRate, tr("Download Rate: %1/s").arg(FormatValue(info.download_rate)));
  SetLine(kLocalAddress, tr("Local Address: %1").arg(QString::fromStdString(info.local_address)));
  SetLine(kPublicAddress,
          tr("Public Address: %1")
              .arg(info.public_address.empty() ? QStringLiteral("---")
                                               : QString::fromStdString(info.public_address)));
  SetLine(kP2pDownloaded, tr("P2P Downloaded: %1").arg(FormatValue(info.p2p_download)));
  SetLine(kP2pRate, tr("P2P Download Rate: %1/s").arg(FormatValue(info.p2p_download_rate)));
  SetLine(kDirectDownloaded, tr("Direct Downloaded: %1").arg(FormatValue(info.direct_download)));
  SetLine(kDirectRate, tr("Direct Download Rate: %1/s").arg(FormatValue(info.direct_download_rate)));
  SetLine(kUploaded, tr("Uploaded: %1").arg(FormatValue(info.uploaded)));
  SetLine(kUploadRate, tr("Upload Rate: %1/s").arg(FormatValue(info.upload_rate)));
}

void ConnectionInfoDialog::Retranslate() {
  if (m_titleBar != nullptr) setWindowTitle(m_titleBar->text());
}

MinimumSpecificationsDialog::MinimumSpecificationsDialog(bool playable)
    : QFramelessDialog(nullptr), m_playable(playable) {
  QBUiLoader::Load(this, QBUiLoader::FormNameOf(this), true);
  m_frame = findChild<QFrame*>(QStringLiteral("frame"));
  m_titleBar = findChild<QLabel*>(QStringLiteral("titleBar"));
  m_requiredLabel = findChild<QLabel*>(QStringLiteral("requiredLabel"));
  m_errorLayout = findChild<QVBoxLayout*>(QStringLiteral("errorLayout"));
  Corvane::ApplyLocaleFonts(this);
  // Mouse events pass through the frame and its children, so a press there goes to the widget
  // below and can start a drag.
  if (m_frame != nullptr) m_frame->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (m_requiredLabel != nullptr) m_requiredLabel->setVisible(playable);
  Retranslate();
  connect(this, &MinimumSpecificationsDialog::on_okButton_clicked, this, &QDialog::accept);
}

// The dialog is the label's parent and deletes it. Keys a, b, c added in turn read c, b, a below
// the layout item at index 0.
void MinimumSpecificationsDialog::AddRow(const QString& key) {
  auto* line = new QLabel(Corvane::GetUiServices().MinimumSpecs(key), this);
  line->setProperty("notrText", key);
  line->setAlignment(Qt::AlignHCenter);
  if (m_errorLayout != nullptr) m_errorLayout->insertWidget(1, line);
}

void MinimumSpecificationsDialog::on_moreInfoButton_clicked() {
  Corvane::GetUiServices().OpenUrl(QUrl(Corvane::GetUiServices().LinkUrl(0)));
}

void MinimumSpecificationsDialog::Retranslate() {
  if (m_titleBar != nullptr) {
    // Done before the window title is copied from the label, so both show the same text. When not
    // playable, the label keeps the text it has.
    if (m_playable) m_titleBar->setText(tr("Below Minimum Specifications"));
    setWindowTitle(m_titleBar->text());
  }
  // Labels without the property give an empty key and are left alone; the rows of AddRow carry
  // their key in it.
  for (QLabel* label : findChildren<QLabel*>()) {
    const QString key = label->property("notrText").toString();
    if (!key.isEmpty()) label->setText(Corvane::GetUiServices().MinimumSpecs(key));
  }
}
