/*
 * Paints either a picture or wrapped text with an optional shadow, both governed by one opacity
 * from 0 to 255. Pictures are faded ahead of time in SetOpacity and drawn by QLabel, while text is
 * drawn in paintEvent inside a cached rectangle that setText invalidates. The static helpers work
 * on copies of their input images; the shadow is built by chaining blur, darken and draw.
 */
#include "launcher/ui/TransparentLabel.h"

#include <QColor>
#include <QFontMetrics>
#include <QLayout>
#include <QVariant>

#include <algorithm>
#include <array>

namespace {

constexpr int kBlurSteps[] = {14, 10, 8, 6, 5, 5, 4, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2};

// Gives the weight, in sixteenths, of each new pixel in the running average. 16 takes the pixel as
// it is, so a radius of 0 or less blurs nothing; smaller steps smear further. The table serves
// radii 1 to 17.
int BlurStep(int8_t radius) {
  if (radius <= 0) return 16;
  if (radius >= 18) return 1;
  return kBlurSteps[radius - 1];
}

// One run of the blur over the pixels from `first`, `count` of them, `stride` pixels apart.
void BlurRun(QRgb* first, int count, int stride, int k) {
  if (count <= 0) return;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(first);
  int accumulators[3];
  const int colour[3] = {0, 1, 2};  // QRgb's colour bytes in memory on little-endian machines
  // The averages carry four extra fraction bits and start from the first pixel, which itself stays
  // unchanged. With k 8, a 255 followed by a 0 goes from 4080 to 2040, stored as 127. The alpha
  // byte is not touched.
  for (int c = 0; c < 3; ++c) accumulators[c] = bytes[colour[c]] << 4;
  for (int i = 1; i < count; ++i) {
    uint8_t* pixel = reinterpret_cast<uint8_t*>(first + static_cast<ptrdiff_t>(i) * stride);
    for (int c = 0; c < 3; ++c) {
      accumulators[c] += ((pixel[colour[c]] << 4) - accumulators[c]) * k / 16;
      pixel[colour[c]] = static_cast<uint8_t>(accumulators[c] >> 4);
    }
  }
}

template <class Map>
QImage MapColours(const QImage& image, Map map) {
  QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // The map is evaluated once for each of the 256 byte values and then looked up per pixel,
  // however large the image.
  std::array<uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) table[v] = map(v);
  for (int y = 0; y < result.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < result.width(); ++x) {
      const QRgb p = line[x];
      // Fully transparent black is skipped. Darkening by 0.5 would turn its zero colour bytes into
      // 128 at alpha 0, which is not a valid premultiplied pixel.
      if (p == 0) continue;
      line[x] = qRgba(table[qRed(p)], table[qGreen(p)], table[qBlue(p)], qAlpha(p));
    }
  }
  return result;
}

}  // namespace

QTransparentLabel::QTransparentLabel(QWidget* parent) : QLabel(parent) {}

// QLabel::setText is not virtual, so this version runs only when called through this type; it is
// what makes the next paint measure the text again.
void QTransparentLabel::setText(const QString& text) {
  QLabel::setText(text);
  m_textRectReady = false;
}

bool QTransparentLabel::LoadPixmap(const QString& path) {
  m_hasPicture = false;
  QPixmap picture;
  if (!picture.load(path)) {
    m_loadFailed = true;
    update();
    return false;
  }
  // A good picture after a failed one shows again (the slideshow reuses its labels).
  m_loadFailed = false;
  // The unfaded original is kept apart from the pixmap on show, because SetOpacity starts from it
  // each time.
  m_picture = picture;
  setPixmap(m_picture);
  m_hasPicture = true;
  return true;
}

void QTransparentLabel::SetOpacity(double fraction) {
  // 0.5 becomes 127, and values outside 0 to 1 are clamped. Since fading starts from the stored
  // original, setting 0.5 twice still gives 127.
  m_opacity = std::clamp(static_cast<int>(255 * fraction), 0, 255);
  if (m_hasPicture) {
    QImage faded = m_picture.toImage().convertToFormat(QImage::Format_ARGB32);
    QImage mask(faded.size(), QImage::Format_Grayscale8);
    mask.fill(QColor(m_opacity, m_opacity, m_opacity, 255));
    faded.setAlphaChannel(mask);
    setPixmap(QPixmap::fromImage(faded));
  }
  update();
}

QImage QTransparentLabel::Blur(const QImage& image, const QRect& area, int8_t radius) {
  const int k = BlurStep(radius);
  QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // BlurRun does no bounds checks, so the area is clipped to the image first.
  const QRect r = area.intersected(result.rect());
  if (r.isEmpty()) return result;
  // The non-const bits() detaches the shared pixel data, so the caller's image stays as it was
  // even when no conversion was needed.
  auto* pixels = reinterpret_cast<QRgb*>(result.bits());
  const int width = result.bytesPerLine() / 4;
  auto at = [&](int x, int y) { return pixels + static_cast<ptrdiff_t>(y) * width + x; };
  // Each run drags colour one way only. Down and right are followed by up and left with negative
  // strides, so the smear spreads to both sides.
  for (int x = r.left(); x <= r.right(); ++x) BlurRun(at(x, r.top()), r.height(), width, k);
  for (int y = r.top(); y <= r.bottom(); ++y) BlurRun(at(r.left(), y), r.width(), 1, k);
  for (int x = r.left(); x <= r.right(); ++x) BlurRun(at(x, r.bottom()), r.height(), -width, k);
  for (int y = r.top(); y <= r.bottom(); ++y) BlurRun(at(r.right(), y), r.width(), -1, k);
  return result;
}

QImage QTransparentLabel::Darken(const QImage& image, double factor) {
  return MapColours(image, [factor](int v) {
    // With factor 2, 200 becomes 255 - 110 = 145. White stays white for any factor, which keeps
    // the shadow's empty areas neutral when multiplied.
    return static_cast<uint8_t>(255 - std::min(static_cast<int>((255 - v) * factor), 255));
  });
}

QImage QTransparentLabel::Brighten(const QImage& image, double factor) {
  return MapColours(image, [factor](int v) {
    return static_cast<uint8_t>(std::min(static_cast<int>(v * factor), 255));
  });
}

QImage QTransparentLabel::DrawImage(const QImage& base, const QImage& overlay, double opacity,
                                    QPainter::CompositionMode mode) {
  QImage result = base.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&result);
  painter.setCompositionMode(mode);
  painter.setOpacity(opacity);
  painter.drawImage(0, 0, overlay);
  return result;
}

QImage QTransparentLabel::DrawShadow(const QImage& image, int radius, double darkness,
                                     double opacity, QPainter::CompositionMode mode) {
  const QImage blurred = Blur(image, image.rect(), static_cast<int8_t>(radius));
  return DrawImage(image, Darken(blurred, darkness), opacity, mode);
}

QImage QTransparentLabel::DrawGlow(const QImage& image, int radius, double brightness,
                                   double opacity, QPainter::CompositionMode mode) {
  const QImage blurred = Blur(image, image.rect(), static_cast<int8_t>(radius));
  return DrawImage(image, Brighten(blurred, brightness), opacity, mode);
}

QRect QTransparentLabel::TextRect(const QRect& given, const QString& text, const QFont& font,
                                  int flags) {
  if (text.isEmpty()) return given;
  const QFontMetrics metrics(font);
  const QRect b = metrics.boundingRect(given, flags, text);
  QRect kept = b;
  QRect probe = b;
  probe.setRight(b.right() - 1);
  // Each round tries a width one pixel below the last result. It stops when the height changes
  // (another line is needed), when nothing changes any more, or when the text comes out wider than
  // before, as with a word that cannot be broken.
  for (;;) {
    const QRect c = metrics.boundingRect(probe, flags, text);
    if (c.height() != kept.height() || c == kept || c.width() > kept.width()) break;
    kept = c;
    probe = b;
    probe.setRight(c.right() - 1);
    if (probe.width() <= 0) break;
  }
  // For a 400 pixel wide area starting at 0 and a kept width of 196, w is 200 and the rectangle
  // covers 100 to 299.
  const int w = std::min(kept.width() + 4, given.width());
  QRect narrowed = given;
  narrowed.setWidth(w);
  if (flags & Qt::AlignRight) narrowed.moveRight(given.right());
  else narrowed.moveLeft(given.left() + (given.width() - w) / 2);
  return narrowed;
}

void QTransparentLabel::paintEvent(QPaintEvent* event) {
  if (m_loadFailed) return;
  if (m_hasPicture) {
    QLabel::paintEvent(event);
    return;
  }
  const int flags = static_cast<int>(alignment()) | Qt::AlignHCenter | Qt::TextWordWrap |
                    Qt::TextJustificationForced;
  if (!m_textRectReady) {
    if (parentWidget() != nullptr && parentWidget()->layout() != nullptr) {
      // Forces a pending layout to run now, so that width() and height() are settled before the
      // text is measured against them.
      parentWidget()->layout()->activate();
    }
    m_textRect = QRect(0, 0, width(), height());
    const QVariant radius = property("shadowRadius");
    if (radius.isValid()) {
      // A radius of 8 on a label 200 wide leaves x 8 to 191 for the text.
      m_textRect.setLeft(m_textRect.left() + radius.toInt());
      m_textRect.setRight(m_textRect.right() - radius.toInt());
    }
    m_textRect = TextRect(m_textRect, text(), font(), flags);
    m_textRectReady = true;
  }
  const double a = m_opacity / 255.0;
  QPainter painter(this);
  const double shadowOpacity = property("shadowOpacity").toDouble();
  if (shadowOpacity > 0) {
    QImage canvas(size(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
      // The inner block ends this painter before the canvas is read for the blur.
      QPainter shadowPainter(&canvas);
      QColor colour(property("shadowColor").toString());
      colour.setAlpha(m_opacity);
      shadowPainter.setPen(colour);
      shadowPainter.setFont(font());
      shadowPainter.drawText(m_textRect, flags, text());
    }
    const QImage shadow =
        DrawShadow(canvas, static_cast<int>(property("shadowRadius").toInt() * a),
                   property("shadowDarkness").toDouble(), shadowOpacity * a,
                   QPainter::CompositionMode_Multiply);
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.drawImage(rect(), shadow);
  }
  // Leaves multiply mode so that the sharp text is painted in its own colour on top of the shadow.
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  QColor pen = palette().color(QPalette::WindowText);
  pen.setAlpha(m_opacity);
  painter.setPen(pen);
  painter.setFont(font());
  painter.drawText(m_textRect, flags, text());
}
