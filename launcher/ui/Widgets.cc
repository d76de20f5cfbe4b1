#include "launcher/ui/Widgets.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVariant>
#include <QtWebKitWidgets/QWebPage>

#include "launcher/ui/UiServices.h"

namespace {

// The rectangle of a dynamic property, or none.
bool AreaProperty(const QWidget* widget, const char* name, QRect* area) {
  const QVariant value = widget->property(name);
  if (!value.isValid() || !value.canConvert<QRect>()) return false;
  *area = value.toRect();
  return true;
}

}  // namespace

QBPushButton::QBPushButton(QWidget* parent) : QPushButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_LayoutUsesWidgetRect);
}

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
  if (m_releaseSound && hitButton(event->pos())) Corvane::GetUiServices().Play(":PageLink.wav", 100);
  if (event->button() == Qt::LeftButton) QPushButton::mouseReleaseEvent(event);
}

void QBPushButton::mouseMoveEvent(QMouseEvent* event) {
  const bool inside = hitButton(event->pos());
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
    setMouseTracking(true);
  } else if (isEnabled() && underMouse()) {
    Corvane::GetUiServices().Play(":Hover.wav", 100);
  }
}

QBWebView::QBWebView(QWidget* parent) : QWebView(parent) { setAcceptDrops(false); }

void QBWebView::LoadResourcePage(const QUrl& url) {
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
  if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_C) {
    page()->triggerAction(QWebPage::Copy);
  } else if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_A) {
    page()->triggerAction(QWebPage::SelectAll);
  } else if (event->key() == Qt::Key_Tab) {
    event->accept();
  } else {
    QWebView::keyPressEvent(event);
  }
}
