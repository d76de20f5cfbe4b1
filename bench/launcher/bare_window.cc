// The smallest toolkit program that shows a window: what any window of this toolkit costs to
// show on this machine, the floor under the Launcher's own start-up.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.resize(800, 600);
  window.show();
  return application.exec();
}
