// A label that paints its text without a background, optionally over a soft drop shadow, or shows
// a picture whose opacity is animated: the slideshow's picture and text labels.
//
// The shadow is the text drawn on white, blurred, darkened and multiplied onto what lies below,
// so white leaves the background unchanged. Its look comes from the dynamic properties
// "shadowRadius" (also the text's left and right inset), "shadowOpacity" (no shadow unless above
// 0), "shadowColor" and "shadowDarkness". The text rectangle is the narrowest one that keeps the
// text's line count, computed at the first paint after setText.
//
// A picture that fails to load leaves the label painting nothing until a later load succeeds.
// The image effects work on 32-bit premultiplied ARGB images. Threads: the GUI thread.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRect>

#include <cstdint>

class QTransparentLabel : public QLabel {
  Q_OBJECT

 public:
  explicit QTransparentLabel(QWidget* parent = nullptr);

  // Loads the picture file and shows it; false (nothing painted) when it cannot be read.
  bool LoadPixmap(const QString& path);
  // Opacity of text, shadow and picture, from 0 to 1.
  void SetOpacity(double fraction);
  int Opacity() const { return m_opacity; }
  bool HasPicture() const { return m_hasPicture; }
  QRect TextRectangle() const { return m_textRect; }

  // ---- Image effects ----
  // Exponential blur, four passes over the colour bytes; the radius is read as 8 bits signed.
  static QImage Blur(const QImage& image, const QRect& area, int8_t radius);
  // Each colour byte v of a non-zero pixel becomes 255 - min((255 - v) x factor, 255).
  static QImage Darken(const QImage& image, double factor);
  // Each colour byte v of a non-zero pixel becomes min(v x factor, 255).
  static QImage Brighten(const QImage& image, double factor);
  static QImage DrawImage(const QImage& base, const QImage& overlay, double opacity,
                          QPainter::CompositionMode mode);
  static QImage DrawShadow(const QImage& image, int radius, double darkness, double opacity,
                           QPainter::CompositionMode mode);
  static QImage DrawGlow(const QImage& image, int radius, double brightness, double opacity,
                         QPainter::CompositionMode mode);
  // The narrowest rectangle inside `given` in which the text keeps its line count, 4 pixels of
  // slack, centred (right-aligned with AlignRight); top and bottom unchanged.
  static QRect TextRect(const QRect& given, const QString& text, const QFont& font, int flags);

 public Q_SLOTS:
  void setText(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap m_picture;
  QRect m_textRect;
  bool m_hasPicture = false;
  bool m_loadFailed = false;
  int m_opacity = 255;
  bool m_textRectReady = false;
};
