/*
 * Implements buttons that paint their own caption with shadow, glow or texture, and a web view for
 * pages inside the forms. The button reads its look from dynamic properties at paint time; its hit
 * area drives clicks, hover state and sounds alike. For an effect button the base class paints
 * only the face: the caption is made transparent, then taken out of the button and drawn here in
 * layers. The web view replaces the engine's error page and filters some keys and events.
 */
#include "launcher/ui/Widgets.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QVariant>

#include <functional>
#include <QtWebKitWidgets/QWebPage>

#include "launcher/ui/TransparentLabel.h"
#include "launcher/ui/UiServices.h"

namespace {

// The rectangle of a dynamic property, or none.
bool AreaProperty(const QWidget* widget, const char* name, QRect* area) {
  // On false the output rectangle is left alone, so callers can chain two names with || and use
  // the first one that is set.
  const QVariant value = widget->property(name);
  if (!value.isValid() || !value.canConvert<QRect>()) return false;
  *area = value.toRect();
  return true;
}

}  // namespace

// Only buttons can take the keyboard focus, and by Tab alone, so a click does not move it.
Qt::FocusPolicy FormFocusPolicy(const QWidget* widget) {
  const auto* button = qobject_cast<const QAbstractButton*>(widget);
  return button != nullptr ? Qt::TabFocus : Qt::NoFocus;
}

QBPushButton::QBPushButton(QWidget* parent) : QPushButton(parent) {
  setFocusPolicy(Qt::TabFocus);
  // Layouts place the button by its full rectangle, not by the margins a platform style would
  // subtract.
  setAttribute(Qt::WA_LayoutUsesWidgetRect);
}

// "hoverArea" wins over "drawableArea"; without either, Qt's own test applies. The base class asks
// this method for presses and releases too, so the area limits clicking as well as hovering.
bool QBPushButton::hitButton(const QPoint& position) const {
  QRect area;
  if (AreaProperty(this, "hoverArea", &area) || AreaProperty(this, "drawableArea", &area)) {
    return area.contains(position);
  }
  return QPushButton::hitButton(position);
}

void QBPushButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    setDown(false);
  }
  // Played before the base handler, which emits clicked() and may run slots of any length.
  if (m_releaseSound && hitButton(event->pos())) Corvane::GetUiServices().Play(":PageLink.wav", 100);
  if (event->button() == Qt::LeftButton) QPushButton::mouseReleaseEvent(event);
}

void QBPushButton::mouseMoveEvent(QMouseEvent* event) {
  const bool inside = hitButton(event->pos());
  // Qt keeps this attribute for the whole widget; here it is narrowed to the hit area. Acting on
  // changes alone gives one repaint per crossing of the border, and a sound only on the way in.
  if (inside != testAttribute(Qt::WA_UnderMouse)) {
    setAttribute(Qt::WA_UnderMouse, inside);
    update();
    if (inside) Corvane::GetUiServices().Play(":Hover.wav", 100);
  }
  QPushButton::mouseMoveEvent(event);
}

void QBPushButton::enterEvent(QEvent* event) {
  QPushButton::enterEvent(event);
  QRect area;
  if (AreaProperty(this, "hoverArea", &area) || AreaProperty(this, "drawableArea", &area)) {
    // Without tracking Qt sends moves only while a button is held, and mouseMoveEvent could not
    // notice the pointer crossing the area's border.
    setMouseTracking(true);
  } else if (isEnabled() && underMouse()) {
    Corvane::GetUiServices().Play(":Hover.wav", 100);
  }
}

// Finds the caption colour for the current state, then makes the base class's own text
// transparent. The early return matters: setting a style sheet asks for another paint, so doing it
// at each paint would never settle.
void QBPushButton::ChooseColour() {
  const bool down = isDown();
  const bool enabled = isEnabled();
  const bool under = testAttribute(Qt::WA_UnderMouse);
  if (m_colour.isValid() && down == m_seenDown && enabled == m_seenEnabled && under == m_seenUnder) {
    return;
  }
  m_seenDown = down;
  m_seenEnabled = enabled;
  m_seenUnder = under;
  // The transparent colour set at the end must be cleared first, or the palette would give it back
  // as the caption's colour.
  setStyleSheet(QString());
  m_colour = palette().color(QPalette::ButtonText);
  if (enabled) {
    const QVariant hover = property("hoverColor");
    const QVariant pressed = property("pressedColor");
    if (under && hover.isValid()) m_colour = QColor(hover.toString());
    // Comes after the hover colour, so pressed wins when both apply. A disabled button keeps the
    // palette's colour.
    if (down && pressed.isValid()) m_colour = QColor(pressed.toString());
  }
  setStyleSheet(QStringLiteral("color:rgba(0,0,0,0)"));
}

// Moves the text out of the button into m_caption, so the base class has none left to draw. A
// later setText makes the text non-empty again, which is how a new caption is noticed.
void QBPushButton::LayOutCaption() {
  if (m_laidOut && text().isEmpty()) return;
  if (!text().isEmpty()) {
    m_caption = text();
    setText(QString());
  }
  m_captionFont = font();
  auto centre = [this](const QRect& area) {
    // The bounds are relative to the baseline origin, so their left and top are subtracted. In an
    // area at 0,0 of 100 by 40, bounds of 60 by 20 with left 2 and top -16 put the origin at 18,
    // 26.
    const QRect bounds = QFontMetrics(m_captionFont).boundingRect(m_caption);
    m_origin = QPoint(area.left() + (area.width() - bounds.width()) / 2 - bounds.left(),
                      area.top() + (area.height() - bounds.height()) / 2 - bounds.top());
  };
  centre(rect());
  QRect area;
  if (AreaProperty(this, "drawableArea", &area)) {
    // A font set in points reports a pixel size of -1; it is resolved to pixels first so that the
    // loop can count down.
    if (m_captionFont.pixelSize() <= 0) m_captionFont.setPixelSize(QFontInfo(m_captionFont).pixelSize());
    while (m_captionFont.pixelSize() > 1 &&
           QFontMetrics(m_captionFont).horizontalAdvance(m_caption) > area.width()) {
      m_captionFont.setPixelSize(m_captionFont.pixelSize() - 1);
    }
    centre(area);
  }
  m_laidOut = true;
}

// The image has the button's size and uses the same origin and font each time, so shadow, glow and
// caption lie exactly over one another.
QImage QBPushButton::CaptionImage(const QColor& colour, const QColor& background) const {
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(background);
  QPainter painter(&image);
  painter.setFont(m_captionFont);
  painter.setPen(colour);
  painter.drawText(m_origin, m_caption);
  return image;
}

void QBPushButton::paintEvent(QPaintEvent* event) {
  PaintFace(event);
  if (!hasFocus()) return;
  // The forms draw buttons as pictures, without the style's focus frame: the keyboard's place
  // is a ring of its own, light over dark so that it shows on any face.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(255, 255, 255), 3));
  // On a button 100 pixels wide the outline runs from 2 to 97, and the 3-pixel pen covers 1 to 98,
  // leaving an even one-pixel margin inside the widget.
  painter.drawRect(rect().adjusted(2, 2, -3, -3));
  painter.setPen(QPen(QColor(0, 0, 0), 1, Qt::DashLine));
  painter.drawRect(rect().adjusted(2, 2, -3, -3));
}

void QBPushButton::PaintFace(QPaintEvent* event) {
  const double shadowOpacity = property("shadowOpacity").toDouble();
  // Buttons without effects keep the style's normal painting, and their text is never taken out.
  if (m_glowOpacity == 0.0 && shadowOpacity <= 0.0) {
    QPushButton::paintEvent(event);
    return;
  }
  // The colour must be chosen before the base class paints, as this step hides its text.
  ChooseColour();
  QPushButton::paintEvent(event);
  LayOutCaption();
  QPainter painter(this);
  if (isDown()) {
    const int depression = property("depression").toInt();
    const QVariant dx = property("depressionX");
    const QVariant dy = property("depressionY");
    // Each axis has its own override: depression 2 with depressionY 0 shifts by 2, 0. Only the
    // layers drawn from here on move; the face is already painted.
    painter.translate(dx.isValid() ? dx.toInt() : depression, dy.isValid() ? dy.toInt() : depression);
  }
  const bool under = testAttribute(Qt::WA_UnderMouse);
  if (isEnabled() && shadowOpacity > 0.0) {
    const QVariant hoverShadow = property("shadowColorHover");
    const QColor colour(under && hoverShadow.isValid() ? hoverShadow.toString()
                                                        : property("shadowColor").toString());
    QImage shadow = QTransparentLabel::DrawShadow(
        CaptionImage(colour, Qt::white), property("shadowRadius").toInt(), property("shadowDarkness").toDouble(),
        shadowOpacity, QPainter::CompositionMode_Multiply);
    // The white background drops out: only the shadow itself is drawn.
    QImage alpha(shadow.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < shadow.height(); ++y) {
      for (int x = 0; x < shadow.width(); ++x) {
        alpha.scanLine(y)[x] = shadow.pixel(x, y) == qRgb(255, 255, 255) ? 0 : 255;
      }
    }
    shadow = shadow.convertToFormat(QImage::Format_ARGB32);
    shadow.setAlphaChannel(alpha);
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.drawImage(0, 0, shadow);
  }
  if (isEnabled() && m_glowOpacity > 0.0) {
    // The later tests overwrite the earlier ones: pressed beats hover, and hover beats the plain
    // glow colour.
    QString glow = m_glowColor;
    if (under && property("glowColorHover").isValid()) glow = property("glowColorHover").toString();
    if (isDown() && property("glowColorPressed").isValid()) {
      glow = property("glowColorPressed").toString();
    }
    const QPainter::CompositionMode mode =
        property("glowComposition").toString() == QLatin1String("lighten")
            ? QPainter::CompositionMode_Lighten
            : QPainter::CompositionMode_Screen;
    const QImage glowImage = QTransparentLabel::DrawGlow(CaptionImage(QColor(glow)), m_glowRadius,
                                                         m_glowBrightness, m_glowOpacity, mode);
    painter.setCompositionMode(mode);
    painter.drawImage(0, 0, glowImage);
  }
  QImage caption;
  const QString texture =
      m_textImagePath + (isEnabled() ? QStringLiteral(".png") : QStringLiteral("_disabled.png"));
  QImage textureImage;
  if (!m_textImagePath.isEmpty() && textureImage.load(texture)) {
    // The letters serve as a mask: the texture is stretched over the button and shows only where
    // the caption has alpha. If the texture cannot be loaded, the plain colour is used.
    const QImage shape = CaptionImage(Qt::white);
    caption = textureImage.scaled(size()).convertToFormat(QImage::Format_ARGB32);
    caption.setAlphaChannel(shape.convertToFormat(QImage::Format_Alpha8));
  } else {
    caption = CaptionImage(m_colour);
  }
  // Shadow and glow may have left another mode set; the caption goes on last, over both.
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.drawImage(0, 0, caption);
}

namespace {

// The page of the forms' web views: a failed load gets an empty page in place of the engine's
// error page, and the view hears of it.
class QuietErrorPage final : public QWebPage {
 public:
  // The view is the page's parent and deletes it, so the callback does not outlive the view it
  // captured.
  QuietErrorPage(QBWebView* view, std::function<void()> failed)
      : QWebPage(view), m_failed(std::move(failed)) {}

  bool supportsExtension(Extension extension) const override {
    // WebKit asks this before it calls extension(), so the error page has to be announced here.
    return extension == ErrorPageExtension || QWebPage::supportsExtension(extension);
  }

  bool extension(Extension extension, const ExtensionOption* option,
                 ExtensionReturn* output) override {
    if (extension != ErrorPageExtension) return QWebPage::extension(extension, option, output);
    auto* page = static_cast<ErrorPageExtensionReturn*>(output);
    page->contentType = QStringLiteral("text/html");
    page->content = QByteArrayLiteral("<html><body style=\"background:transparent\"></body></html>");
    m_failed();
    return true;
  }

 private:
  std::function<void()> m_failed;
};

}  // namespace

// A web view accepts drops by default and would open a dropped link in place of the form's page.
QBWebView::QBWebView(QWidget* parent) : QWebView(parent) { setAcceptDrops(false); }

void QBWebView::QuietenErrorPages() {
  // A new page takes the old one's place, so call this before loading, and before connecting to or
  // configuring page().
  setPage(new QuietErrorPage(this, [this] { Q_EMIT loadFailed(); }));
}

void QBWebView::LoadResourcePage(const QUrl& url) {
  // "/qor/a.html" has no scheme and becomes "qrc:/qor/a.html"; an address with a scheme loads as
  // given.
  if (url.scheme().isEmpty()) {
    QUrl resource = url;
    resource.setScheme(QStringLiteral("qrc"));
    load(resource);
  } else {
    load(url);
  }
}

bool QBWebView::event(QEvent* event) {
  if (event->type() == QEvent::ContextMenu && contextMenuPolicy() == Qt::NoContextMenu) {
    event->accept();
    return false;
  }
  return QWebView::event(event);
}

void QBWebView::keyPressEvent(QKeyEvent* event) {
  // The modifiers must be exactly Control: Ctrl+Shift+C falls through to the base class.
  if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_C) {
    page()->triggerAction(QWebPage::Copy);
  } else if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_A) {
    page()->triggerAction(QWebPage::SelectAll);
  } else if (event->key() == Qt::Key_Tab) {
    // Tab is swallowed here, so the page does not get it to step through its links.
    event->accept();
  } else {
    QWebView::keyPressEvent(event);
  }
}
