// A full-screen window on the named screen in four colours, red, green, blue
// and white from the top left in reading order, by which a picture of that
// screen shows whether it is upright, turned or mirrored. After each paint
// has gone to the compositor it writes its size ("1080x1920") to MARKER.
// Usage: quadrants_window SCREEN MARKER
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>
#include <cstdio>

namespace {

class Quadrants : public QRasterWindow {
public:
  explicit Quadrants(QString marker) : marker_(std::move(marker)) {}

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const int w = width() / 2, h = height() / 2;
    painter.fillRect(0, 0, w, h, Qt::red);
    painter.fillRect(w, 0, width() - w, h, Qt::green);
    painter.fillRect(0, h, w, height() - h, Qt::blue);
    painter.fillRect(w, h, width() - w, height() - h, Qt::white);
    // The picture is handed over once this returns.
    const QByteArray size = QByteArray::number(width()) + "x" + QByteArray::number(height());
    QTimer::singleShot(0, this, [this, size] {
      QFile file(marker_);
      if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(size);
    });
  }

private:
  QString marker_;
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 3) {
    std::fputs("usage: quadrants_window SCREEN MARKER\n", stderr);
    return 2;
  }
  QScreen* screen = nullptr;
  for (QScreen* candidate : QGuiApplication::screens())
    if (candidate->name() == QString::fromLocal8Bit(argv[1])) screen = candidate;
  if (!screen) {
    std::fprintf(stderr, "quadrants_window: no screen %s\n", argv[1]);
    return 2;
  }
  Quadrants window(QString::fromLocal8Bit(argv[2]));
  window.setScreen(screen);
  window.setGeometry(screen->geometry());
  window.showFullScreen();
  return application.exec();
}
