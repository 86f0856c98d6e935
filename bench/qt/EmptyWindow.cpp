// The bare peer of the host's start-up (bench/compare startup): a plain Qt 6
// program that opens an empty window, paints it once and quits.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("empty");
  window.show();
  QTimer::singleShot(0, &app, [&] {
    window.repaint();
    QApplication::quit();
  });
  return QApplication::exec();
}
