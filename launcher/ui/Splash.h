// The splash picture shown while the Launcher finds the Vedev: ":splash.png" of the product
// (only some products have one: the others get an empty label of size 0), frameless, centred
// on the screen. The UI controller decides when it is shown, hidden and deleted.
// Threads: the GUI thread.
#pragma once

#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QSize>

class Splash : public QLabel {
  Q_OBJECT

 public:
  Splash();
  // The top-left corner that centres a label of `size` on `available` (inclusive corners).
  static QPoint CentredPosition(const QRect& available, const QSize& size);
};
