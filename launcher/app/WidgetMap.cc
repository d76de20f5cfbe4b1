/*
 * Polls the application's visible widgets on a timer and writes them as tab-separated lines to a
 * file. StartWidgetMapForTesting sets up the timer; each tick has MakeMap walk the top-level
 * windows and their descendants, and Line, ControlLine and MenuLines turn them into text. The last
 * map written is kept between ticks, so an unchanged screen causes no write.
 */
#include "launcher/app/WidgetMap.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QRadioButton>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace Corvane {
namespace {

constexpr const char* kVariable = "QUILLMAR_LAUNCHER_WIDGET_MAP";
constexpr int kPeriodMs = 100;

// Keeps a text inside its own field: ReadWidgetMap splits on line feeds and tabs, so a title such
// as "a<tab>b" would otherwise end its field after "a".
QString OneLine(QString text) {
  text.replace(QLatin1Char('\t'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  return text;
}

QString Line(const char* kind, const QWidget& widget, const QString& state, const QString& text) {
  const QRect area(widget.mapToGlobal(QPoint(0, 0)), widget.size());
  // All nine values go into one arg call, which fills the places in a single pass; a "%1" inside a
  // name or text is thus left as it is.
  return QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9\n")
      .arg(QLatin1String(kind), OneLine(widget.objectName()), QString::number(area.x()),
           QString::number(area.y()), QString::number(area.width()), QString::number(area.height()),
           widget.isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"), state,
           OneLine(text));
}

// The line of a control, or "" for a widget the map does not list.
QString ControlLine(const QWidget& widget) {
  const QString none = QStringLiteral("-");
  // Check boxes and radio buttons are QAbstractButtons too, so this one cast catches them and the
  // kind is told apart inside.
  if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
    // A check box or radio button takes a click on its box or its text only.
    const bool check = qobject_cast<const QCheckBox*>(&widget) != nullptr ||
                       qobject_cast<const QRadioButton*>(&widget) != nullptr;
    return Line(check ? "check" : "button", widget,
                button->isChecked() ? QStringLiteral("checked") : none, button->text());
  }
  if (const auto* bar = qobject_cast<const QProgressBar*>(&widget)) {
    // Value 30 of 100 gives "30/100", which Control::Value and Control::Maximum split at the
    // slash.
    return Line("progress", widget, QStringLiteral("%1/%2").arg(bar->value()).arg(bar->maximum()),
                bar->text());
  }
  if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) {
    return Line("edit", widget, none, edit->text());
  }
  // Asks by class name, so this file needs no web header.
  if (widget.inherits("QWebView")) return Line("view", widget, none, QString());
  if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
    // A label without text, such as one showing a picture, falls through to the empty result.
    if (!label->text().isEmpty()) return Line("label", widget, none, label->text());
  }
  return QString();
}

// The entries of a menu bar or an open menu: one "menu" line each, its text without the
// mnemonic's ampersand.
QString MenuLines(const QWidget& owner, const QList<QAction*>& actions,
                  const std::function<QRect(QAction*)>& geometry) {
  QString lines;
  for (QAction* action : actions) {
    if (action->isSeparator() || !action->isVisible()) continue;
    const QRect local = geometry(action);
    // An entry without an area has no place to click.
    if (local.isEmpty()) continue;
    const QRect area(owner.mapToGlobal(local.topLeft()), local.size());
    QString text = action->text();
    text.remove(QLatin1Char('&'));
    lines += QStringLiteral("menu\t%1\t%2\t%3\t%4\t%5\t%6\t-\t%7\n")
                 .arg(OneLine(action->objectName()), QString::number(area.x()),
                      QString::number(area.y()), QString::number(area.width()),
                      QString::number(area.height()),
                      action->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"),
                      OneLine(text));
  }
  return lines;
}

QString MakeMap() {
  QString map;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible()) continue;
    map += Line("window", *window, QStringLiteral("-"), window->windowTitle());
    // An open menu is a top-level window itself, so its entries are gathered here, while a menu
    // bar is met among the children below.
    if (auto* menu = qobject_cast<QMenu*>(window)) {
      map += MenuLines(*menu, menu->actions(), [menu](QAction* a) { return menu->actionGeometry(a); });
    }
    for (QWidget* child : window->findChildren<QWidget*>()) {
      if (!child->isVisible()) continue;
      if (auto* bar = qobject_cast<QMenuBar*>(child)) {
        map += MenuLines(*bar, bar->actions(), [bar](QAction* a) { return bar->actionGeometry(a); });
      }
      // Adds nothing for a menu bar or a plain container, as ControlLine returns an empty string
      // for them.
      map += ControlLine(*child);
    }
  }
  return map;
}

}  // namespace

void StartWidgetMapForTesting(QApplication& application) {
  const QString path = qEnvironmentVariable(kVariable);
  if (path.isEmpty()) return;
  auto* timer = new QTimer(&application);
  // Shared so that the text outlives this function and carries over from tick to tick. It starts
  // empty, so no file is written until a window is visible.
  auto last = std::make_shared<QString>();
  QObject::connect(timer, &QTimer::timeout, timer, [path, last] {
    const QString map = MakeMap();
    if (map == *last) return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(map.toUtf8());
    // Remembered only after a successful commit: when opening or committing fails, the next tick
    // still sees a difference and tries again.
    if (file.commit()) *last = map;
  });
  timer->start(kPeriodMs);
}

}  // namespace Corvane
