/*
 * Loads one picture, sizes the label to it and moves it to the middle of the screen's available
 * area, falling back to the primary screen.
 */
#include "launcher/ui/Splash.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include "launcher/ui/UiServices.h"

Splash::Splash() : QLabel(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowModal, false);
  const QPixmap picture =
      QPixmap::fromImage(QImage(Corvane::ResolveResource(QStringLiteral(":splash.png"))));
  setPixmap(picture);
  setFixedSize(picture.size());
  QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  if (screen != nullptr) move(CentredPosition(screen->availableGeometry(), picture.size()));
}

QPoint Splash::CentredPosition(const QRect& available, const QSize& size) {
  // Corners are inclusive: for x 0 to 1919 and a width of 400, 959 - 199 gives 760, leaving 760
  // pixels on either side.
  return QPoint((available.left() + available.right()) / 2 - (size.width() - 1) / 2,
                (available.top() + available.bottom()) / 2 - (size.height() - 1) / 2);
}
