// The base of every Launcher dialog: no system frame, a translucent window that the product's
// style sheet paints, dragged by any part the mouse is pressed on and kept reachable on the
// screen when dropped, the product's icon on every show, Control-M and Control-S handed to the
// main window (the mute keys), and a language change answered with the locale style sheets at
// once and Retranslate in a later turn of the event loop (a posted event of type 1000).
//
// A dialog made without a parent takes the process-wide main window (MainWindowInstance).
// Threads: the GUI thread.
#pragma once

#include <QDialog>
#include <QPoint>

class QMouseEvent;

namespace Corvane {
// The process's main window; null until the UI controller published it.
QWidget* MainWindowInstance();
void SetMainWindowInstance(QWidget* window);
// Pulls a dropped window back so that at least 50 pixels of its grip area (the child
// "clampSize" when it has one, else its frame) stay on the screen on every side.
void ClampToScreen(QWidget* window);
// The position ClampToScreen moves a window to, given its grip area, its frame's origin and the
// screen's available area.
QPoint ClampedPosition(const QRect& grip, const QPoint& frameOrigin, const QRect& available);
// Dragging a frameless window by any part the mouse is pressed on: a left press notes the
// offset, moves with the left button held move the active window, the release clamps it.
class WindowDrag {
 public:
  void Press(QWidget* window, QMouseEvent* event);
  void Move(QWidget* window, QMouseEvent* event);
  void Release(QWidget* window, QMouseEvent* event);
  bool Dragging() const { return m_dragging; }

 private:
  QPoint m_offset;
  bool m_dragging = false;
};
// The event type of the deferred retranslation.
inline constexpr int kRetranslateEvent = 1000;
}  // namespace Corvane

class QFramelessDialog : public QDialog {
  Q_OBJECT

 public:
  explicit QFramelessDialog(QWidget* parent = nullptr);

  void setVisible(bool visible) override;

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Sets the dialog's texts again after a language change; the base has none.
  virtual void Retranslate() {}

 private:
  Corvane::WindowDrag m_drag;
};
