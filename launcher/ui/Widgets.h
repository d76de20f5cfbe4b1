// The Launcher's own widget classes that the forms name: the push button with its hit area and
// interface sounds, and the web view of the licence and news pages (the fading label is
// TransparentLabel.h).
//
// The form loader (UiLoader.h) makes them by class name. Threads: the GUI thread.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QPushButton>
#include <QString>
#include <QUrl>
#include <QtWebKitWidgets/QWebView>

// The forms' push button. Its look comes from the style sheet; its clickable and hover area may
// be cut to the rectangle of the dynamic property "hoverArea" (else "drawableArea"). Hovering
// into that area plays ":Hover.wav", a release over it plays ":PageLink.wav" unless
// DisableReleaseSound was called; only the left button clicks.
//
// A button with a glow (glowOpacity above 0) or a drop shadow (property "shadowOpacity" above 0)
// paints its caption itself: at its first paint the caption moves out of the button's text into
// Caption() (a later setText is taken over at the next paint), is fitted into "drawableArea" by
// shrinking the font, offset by "depression" while down, and coloured by "hoverColor" and
// "pressedColor", or filled with the texture "textImagePath".png.
// The focus a form's widget takes: buttons and boxes are reached by Tab, nothing by a click
// (a click on the window must not move the keyboard's place), the rest never.
Qt::FocusPolicy FormFocusPolicy(const QWidget* widget);

class QBPushButton : public QPushButton {
  Q_OBJECT
  Q_PROPERTY(int glowRadius MEMBER m_glowRadius)
  Q_PROPERTY(double glowBrightness MEMBER m_glowBrightness)
  Q_PROPERTY(double glowOpacity MEMBER m_glowOpacity)
  Q_PROPERTY(QString glowColor MEMBER m_glowColor)
  Q_PROPERTY(QString textImagePath MEMBER m_textImagePath)

 public:
  explicit QBPushButton(QWidget* parent = nullptr);
  void DisableReleaseSound() { m_releaseSound = false; }
  bool ReleaseSound() const { return m_releaseSound; }
  // The caption the button paints itself (empty until its first such paint).
  QString Caption() const { return m_caption; }
  QFont CaptionFont() const { return m_captionFont; }

 protected:
  bool hitButton(const QPoint& position) const override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The button's face: the style's, its shadow, glow and caption.
  void PaintFace(QPaintEvent* event);
  void ChooseColour();
  void LayOutCaption();
  // The caption at its origin in `colour` on an image of the button's size.
  QImage CaptionImage(const QColor& colour, const QColor& background = Qt::transparent) const;

  int m_glowRadius = 0;
  double m_glowBrightness = 0.0;
  double m_glowOpacity = 0.0;
  QString m_glowColor = QStringLiteral("white");
  QString m_textImagePath;
  bool m_releaseSound = true;
  QColor m_colour;  // invalid until the first colour choice
  QString m_caption;
  QFont m_captionFont;
  QPoint m_origin;
  bool m_laidOut = false;
  bool m_seenDown = false, m_seenEnabled = false, m_seenUnder = false;
};

// The forms' web view: drops refused, no context menu when the policy says none, Control-C and
// Control-A copy and select all, Tab goes nowhere. After QuietenErrorPages, a page that cannot be
// loaded shows nothing (never the web engine's own error page) and is reported by loadFailed().
class QBWebView : public QWebView {
  Q_OBJECT

 public:
  explicit QBWebView(QWidget* parent = nullptr);
  // A URL without scheme names a page of the compiled-in resources (scheme "qrc").
  void LoadResourcePage(const QUrl& url);
  // Puts a page in place of the view's own that answers failed loads with an empty page and
  // loadFailed(); call it before anything else is set on the page.
  void QuietenErrorPages();

 Q_SIGNALS:
  void loadFailed();

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};
