/*
 * Turns mouse, key and language events into the common behaviour of the dialogs. The three mouse
 * handlers pass through one WindowDrag, which carries the offset from press to move, and the
 * release has ClampToScreen measure the window and ClampedPosition work out where it may stay. A
 * language change goes from changeEvent through the event queue back to event, which calls the
 * subclass's Retranslate.
 */
#include "launcher/ui/FramelessDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopWidget>
#include <QIcon>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QScreen>

#include "launcher/ui/LabelFitting.h"
#include "launcher/ui/UiServices.h"

namespace Corvane {
namespace {
QWidget* g_mainWindow = nullptr;
}  // namespace

QWidget* MainWindowInstance() { return g_mainWindow; }
void SetMainWindowInstance(QWidget* window) { g_mainWindow = window; }

QPoint ClampedPosition(const QRect& grip, const QPoint& frameOrigin, const QRect& available) {
  QPoint position = frameOrigin;
  // QRect's right and bottom are the last pixel inside. On a screen spanning 0 to 1919, a grip
  // ending at 20 moves the window by 29, to end at 49, which leaves pixels 0 to 49 visible. The
  // other three sides mirror this.
  if (grip.right() < available.left() + 50) position.rx() += available.left() + 49 - grip.right();
  if (grip.left() > available.right() - 49) position.rx() -= grip.left() - (available.right() - 49);
  if (grip.bottom() < available.top() + 50) position.ry() += available.top() + 49 - grip.bottom();
  if (grip.top() > available.bottom() - 49) position.ry() -= grip.top() - (available.bottom() - 49);
  return position;
}

void ClampToScreen(QWidget* window) {
  const QRect frame = window->frameGeometry();
  QRect grip = frame;
  if (const auto* clamp = window->findChild<QWidget*>(QStringLiteral("clampSize"))) {
    grip = QRect(clamp->mapTo(window, QPoint(0, 0)) + frame.topLeft(), clamp->size());
  }
  QScreen* screen = window->screen();
  const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
  window->move(ClampedPosition(grip, frame.topLeft(), available));
}

void WindowDrag::Press(QWidget* window, QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // A press at (500, 300) on a window at (400, 250) gives (100, 50); a move to (520, 310) then
  // puts the window at (420, 260).
  m_offset = event->globalPos() - window->frameGeometry().topLeft();
  m_dragging = true;
}

void WindowDrag::Move(QWidget* window, QMouseEvent* event) {
  if ((event->buttons() & Qt::LeftButton) && m_dragging && window->isActiveWindow()) {
    window->move(event->globalPos() - m_offset);
  }
}

void WindowDrag::Release(QWidget* window, QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Runs for a left release even when no drag was noted. Other buttons return above, so they
  // cannot end a drag.
  ClampToScreen(window);
  m_dragging = false;
}

}  // namespace Corvane

QFramelessDialog::QFramelessDialog(QWidget* parent)
    : QDialog(parent != nullptr ? parent : Corvane::MainWindowInstance(),
              Qt::Dialog | Qt::FramelessWindowHint) {
  setProperty("cssLocale", QLocale().name());
  setAttribute(Qt::WA_TranslucentBackground);
}

void QFramelessDialog::setVisible(bool visible) {
  QDialog::setVisible(visible);
  if (visible) {
    const QString icon = Corvane::GetUiServices().IconResource();
    if (!icon.isEmpty()) setWindowIcon(QIcon(icon));
  }
}

bool QFramelessDialog::event(QEvent* event) {
  if (event->type() == static_cast<QEvent::Type>(Corvane::kRetranslateEvent)) {
    Retranslate();
    return true;
  }
  return QDialog::event(event);
}

void QFramelessDialog::mousePressEvent(QMouseEvent* event) { m_drag.Press(this, event); }
void QFramelessDialog::mouseReleaseEvent(QMouseEvent* event) { m_drag.Release(this, event); }
void QFramelessDialog::mouseMoveEvent(QMouseEvent* event) { m_drag.Move(this, event); }

void QFramelessDialog::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_M || event->key() == Qt::Key_S) &&
      (event->modifiers() & Qt::MetaModifier) && Corvane::MainWindowInstance() != nullptr) {
    // A copy on the stack is enough because sendEvent delivers at once and does not take
    // ownership.
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text());
    QCoreApplication::sendEvent(Corvane::MainWindowInstance(), &copy);
    return;
  }
  QDialog::keyPressEvent(event);
}

void QFramelessDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  QWidget* parent = parentWidget();
  // A modal dialog keeps its parent. A non-modal one is detached on its first resize, and the null
  // parent ends later calls here.
  if (parent == nullptr || windowModality() != Qt::NonModal) return;
  const QRect over = parent->frameGeometry();
  const QPoint place = over.center() - QPoint(width() / 2, height() / 2);
  // The position is worked out first, while the parent is still known. Changing the parent hides
  // the widget, hence the show below.
  setParent(nullptr, windowFlags());
  move(place);
  show();
}

void QFramelessDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::LanguageChange) return;
  Corvane::ApplyLocaleFonts(this);
  // The queue takes ownership of the event, so it must come from the heap.
  QCoreApplication::postEvent(
      this, new QEvent(static_cast<QEvent::Type>(Corvane::kRetranslateEvent)), Qt::LowEventPriority);
}
