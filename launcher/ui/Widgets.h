// The Launcher's own widget classes that the forms name: the push button with its hit area and
// interface sounds, and the web view of the licence and news pages (the fading label is
// TransparentLabel.h).
//
// The form loader (UiLoader.h) makes them by class name. Threads: the GUI thread.
#pragma once

#include <QPushButton>
#include <QString>
#include <QUrl>
#include <QtWebKitWidgets/QWebView>

// The forms' push button. Its look comes from the style sheet; its clickable and hover area may
// be cut to the rectangle of the dynamic property "hoverArea" (else "drawableArea"). Hovering
// into that area plays ":Hover.wav", a release over it plays ":PageLink.wav" unless
// DisableReleaseSound was called; only the left button clicks.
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

 protected:
  bool hitButton(const QPoint& position) const override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;

 private:
  int m_glowRadius = 0;
  double m_glowBrightness = 0.0;
  double m_glowOpacity = 0.0;
  QString m_glowColor = QStringLiteral("white");
  QString m_textImagePath;
  bool m_releaseSound = true;
};

// The forms' web view: drops refused, no context menu when the policy says none, Control-C and
// Control-A copy and select all, Tab goes nowhere.
class QBWebView : public QWebView {
  Q_OBJECT

 public:
  explicit QBWebView(QWidget* parent = nullptr);
  // A URL without scheme names a page of the compiled-in resources (scheme "qrc").
  void LoadResourcePage(const QUrl& url);

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};
