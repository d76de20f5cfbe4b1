/*
 * Sets up a repeating timer that takes a picture of each visible top-level window, compares it
 * with the last one kept under the same name and saves a numbered PNG when they differ.
 */
#include "launcher/app/Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

namespace Corvane {
namespace {

constexpr int kIntervalMs = 500;

// An unnamed window goes by its index among the visible ones. Other characters become underscores:
// "Main Window" gives "Main_Window".
QString WindowName(const QWidget& window, int index) {
  QString name = window.objectName().isEmpty() ? QString::number(index) : window.objectName();
  name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
  return name;
}

}  // namespace

void StartScreenshotsFromEnvironment(QApplication& application) {
  const QString folder = qEnvironmentVariable("QM_LAUNCHER_SCREENSHOTS");
  if (folder.isEmpty() || !QDir().mkpath(folder)) return;
  auto* timer = new QTimer(&application);
  auto* last = new QHash<QString, QImage>();
  auto* count = new int(0);
  QObject::connect(timer, &QTimer::timeout, &application, [folder, last, count] {
    int index = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window == nullptr || !window->isVisible()) continue;
      const QString name = WindowName(*window, index++);
      const QImage picture = window->grab().toImage();
      if (picture.isNull() || last->value(name) == picture) continue;
      (*last)[name] = picture;
      // One counter serves all windows, so the seventh picture, showing Splash, is
      // "007-Splash.png".
      picture.save(QDir(folder).filePath(
          QStringLiteral("%1-%2.png").arg(++*count, 3, 10, QLatin1Char('0')).arg(name)));
    }
  });
  // The timer's lambda holds plain pointers, so both objects must live as long as the application.
  QObject::connect(&application, &QObject::destroyed, [last, count] {
    delete last;
    delete count;
  });
  timer->start(kIntervalMs);
}

}  // namespace Corvane
