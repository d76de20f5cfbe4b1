// The main window's smaller dialogs: the downloader preferences (the Vedev's four downloader
// settings as check boxes), the connection information (the figures of the running download),
// and the system requirements the machine misses.
//
// None talks to the Vedev: the main window fills them with what the flow reports and sends what
// the user chose. Threads: the GUI thread.
#pragma once

#include <QString>

#include <cstdint>

#include "launcher/ui/FramelessDialog.h"

class QCheckBox;
class QFrame;
class QLabel;
class QVBoxLayout;
namespace Corvane {
struct ConnectionInfo;
}

class DownloaderPreferenceDialog : public QFramelessDialog {
  Q_OBJECT

 public:
  explicit DownloaderPreferenceDialog(QWidget* parent = nullptr);

  void SetPreferences(bool peerToPeer, bool ignoreSpeedTest, bool whilePlaying,
                      bool afterQuitting);
  bool PeerToPeerEnabled() const;
  bool IgnoreSpeedTest() const;
  bool BackfillWhilePlaying() const;
  bool BackfillAfterQuitting() const;
  // A box differs from the value last given (a missing box counts as unchecked).
  bool IsChanged() const;

 Q_SIGNALS:
  void on_okButton_clicked();
  void on_cancelButton_clicked();

 protected:
  void Retranslate() override;

 private:
  bool m_given[4] = {false, false, false, false};
  QCheckBox* m_boxes[4] = {nullptr, nullptr, nullptr, nullptr};
  QLabel* m_titleBar = nullptr;
};

class ConnectionInfoDialog : public QFramelessDialog {
  Q_OBJECT

 public:
  explicit ConnectionInfoDialog(QWidget* parent = nullptr);

  void ShowInfo(const Corvane::ConnectionInfo& info);
  // The text in the completed line, every other figure emptied.
  void SetLabels(const QString& text);
  QString FormatValue(int64_t amount) const;

 Q_SIGNALS:
  void on_okButton_clicked();

 protected:
  void Retranslate() override;

 private:
  enum Line { kCompleted, kDownloaded, kDownloadRate, kLocalAddress, kPublicAddress,
              kP2pDownloaded, kP2pRate, kDirectDownloaded, kDirectRate, kUploaded, kUploadRate,
              kLineCount };
  void SetLine(int line, const QString& text);

  QLabel* m_lines[kLineCount] = {};
  QLabel* m_titleBar = nullptr;
  QString m_numberStyle;
};

class MinimumSpecificationsDialog : public QFramelessDialog {
  Q_OBJECT

 public:
  explicit MinimumSpecificationsDialog(bool playable);

  // A line of the product's text for the key, above the lines added before.
  void AddRow(const QString& key);

 Q_SIGNALS:
  void on_okButton_clicked();

 private Q_SLOTS:
  void on_moreInfoButton_clicked();

 protected:
  void Retranslate() override;

 private:
  QFrame* m_frame = nullptr;
  QLabel* m_titleBar = nullptr;
  QLabel* m_requiredLabel = nullptr;
  QVBoxLayout* m_errorLayout = nullptr;
  bool m_playable;
};
