/*
 * Layers two pictures over the fill that the style has already painted. The time line's frame
 * signal requests repaints, and paintEvent derives the highlight's position from the time line's
 * current value, so no position is stored between frames. Both pictures are placed through
 * ChunkRect, which alone decides where the fill starts for each orientation and direction.
 */
#include "launcher/ui/PulsingProgressBar.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPixmapCache>
#include <QStyleOptionProgressBar>
#include <QTimeLine>
#include <QVariant>

#include "launcher/ui/LabelFitting.h"

PulsingProgressBar::PulsingProgressBar(QWidget* parent)
    : QProgressBar(parent), m_timeLine(new QTimeLine(1800, this)) {
  m_timeLine->setFrameRange(0, 60);
  m_timeLine->setEasingCurve(QEasingCurve::Linear);
  // In QTimeLine a loop count of 0 means endless, so the stop has to come from nextAnimationFrame.
  m_timeLine->setLoopCount(0);
  connect(m_timeLine, &QTimeLine::frameChanged, this, &PulsingProgressBar::nextAnimationFrame);
  m_timeLine->start();
}

void PulsingProgressBar::setColor(const QString& color) {
  if (color == m_color) return;
  m_color = color;
  Corvane::RepolishWidget(this);
}

bool PulsingProgressBar::IsPulsing() const { return m_timeLine->state() == QTimeLine::Running; }

void PulsingProgressBar::nextAnimationFrame() {
  // Once m_looping is false, the time line runs on to frame 59 of 0 to 60 and stops there, which
  // lets the current sweep play out.
  if (!m_looping && m_timeLine->currentFrame() == m_timeLine->endFrame() - 1) {
    m_timeLine->stop();
    return;
  }
  if (isVisible()) update();
}

QPixmap PulsingProgressBar::LoadCachedPixmap(const QString& path) {
  const QString key = QStringLiteral("pulsingProgress-%1").arg(path);
  QPixmap picture;
  if (QPixmapCache::find(key, &picture)) return picture;
  picture.load(path);
  QPixmapCache::insert(key, picture);
  return picture;
}

// Horizontal bars start at the left and vertical ones at the bottom; `inverted` swaps the ends.
// With r covering x 0 to 99 and length 30, the start piece is 0 to 29 and the end piece 70 to 99.
QRect PulsingProgressBar::ChunkRect(const QRect& r, int length, bool vertical, bool inverted,
                                    bool atEnd) {
  QRect piece = r;
  if (!vertical) {
    piece.setWidth(length);
    if (atEnd != inverted) piece.moveRight(r.right());
    else piece.moveLeft(r.left());
  } else {
    piece.setHeight(length);
    if (atEnd != inverted) piece.moveTop(r.top());
    else piece.moveBottom(r.bottom());
  }
  return piece;
}

void PulsingProgressBar::paintEvent(QPaintEvent* event) {
  QProgressBar::paintEvent(event);
  QStyleOptionProgressBar option;
  initStyleOption(&option);
  // An empty range would divide by zero below, so such a bar gets only the style's painting.
  if (maximum() == minimum()) return;
  const QRect r = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
  const bool vertical = orientation() == Qt::Vertical;
  const bool inverted = invertedAppearance();
  const int extent = vertical ? r.height() : r.width();
  const int filled = static_cast<int>(static_cast<double>(extent) * (value() - minimum()) /
                                      (maximum() - minimum()));
  QPainter painter(this);
  painter.save();
  if (!m_leadImage.isEmpty()) {
    const QPixmap image = LoadCachedPixmap(m_leadImage);
    const int adjust = property("leadImageAdjust").toInt();
    // The fill is lengthened by the adjustment and the picture takes its last pixels: with 50
    // filled, an adjustment of 4 and a picture 10 wide, it covers 44 to 53. An unset property
    // counts as 0.
    const QRect a = ChunkRect(r, filled + adjust, vertical, inverted, false);
    const QRect b =
        ChunkRect(a, vertical ? image.height() : image.width(), vertical, inverted, true);
    painter.setClipRect(b, Qt::ReplaceClip);
    painter.drawPixmap(b, image);
  }
  if (!m_highlightImage.isEmpty()) {
    const QRect f = ChunkRect(r, filled, vertical, inverted, false);
    const QPixmap image = LoadCachedPixmap(m_highlightImage);
    const int h = vertical ? image.height() : image.width();
    const double t = m_timeLine->currentValue();
    QRect g = ChunkRect(f, h, vertical, inverted, false);
    // The highlight travels from just before the fill to just past its front: with h 20 and 100
    // filled, the offset is -20 at t 0, 40 at t 0.5 and 100 at t 1.
    const int offset = static_cast<int>(t * (h + filled) - h);
    if (!vertical) g.translate(inverted ? -offset : offset, 0);
    else g.translate(0, inverted ? offset : -offset);
    // The clip keeps the sweep inside the fill, two pixels short of its front, and replaces the
    // one set for the lead picture.
    painter.setClipRect(ChunkRect(f, filled - 2, vertical, inverted, false), Qt::ReplaceClip);
    painter.drawPixmap(g, image);
  }
  painter.restore();
}
