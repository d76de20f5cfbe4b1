// The progress screen's bar: the style sheet paints frame and fill (choosing the fill's picture by
// the `color` property), then the bar draws a lead picture at the front of the fill and a
// highlight that sweeps along it on an endless 1800 ms time line.
//
// Setting `color` to a new value re-polishes the bar, so rules that select on it apply at once.
// StopPulsing lets the time line finish its cycle and stop; nothing restarts it. Pictures are
// served from the application's pixmap cache under "pulsingProgress-<path>".
//
// Threads: the GUI thread.
#pragma once

#include <QPixmap>
#include <QProgressBar>
#include <QRect>
#include <QString>

class QTimeLine;

class PulsingProgressBar : public QProgressBar {
  Q_OBJECT
  Q_PROPERTY(QString color READ color WRITE setColor)
  Q_PROPERTY(QString leadImage READ leadImage WRITE setLeadImage)
  Q_PROPERTY(QString highlightImage READ highlightImage WRITE setHighlightImage)

 public:
  explicit PulsingProgressBar(QWidget* parent = nullptr);

  QString color() const { return m_color; }
  void setColor(const QString& color);
  QString leadImage() const { return m_leadImage; }
  void setLeadImage(const QString& path) { m_leadImage = path; }
  QString highlightImage() const { return m_highlightImage; }
  void setHighlightImage(const QString& path) { m_highlightImage = path; }

  void StopPulsing() { m_looping = false; }
  bool IsPulsing() const;
  static QPixmap LoadCachedPixmap(const QString& path);
  // A copy of `r` cut to `length` along the bar, at the fill's start (atEnd false) or at the far
  // end of `r`.
  static QRect ChunkRect(const QRect& r, int length, bool vertical, bool inverted, bool atEnd);

 public Q_SLOTS:
  void nextAnimationFrame();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimeLine* m_timeLine;
  bool m_looping = true;
  QString m_color;
  QString m_leadImage;
  QString m_highlightImage;
};
