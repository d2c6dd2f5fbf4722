// The least a Qt Widgets tray program with a settings window does: an icon in
// the tray with its menu, a hidden window of labels, an edit field, a number
// box and buttons, the event loop; it ends at SIGTERM. The memory benchmark
// holds Vorn's idle footprint against it.
#include <csignal>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <sys/socket.h>
#include <unistd.h>

namespace {
int ends[2];
}

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
  std::signal(SIGTERM, [](int) { (void)::write(ends[1], "x", 1); });
  QSocketNotifier ending(ends[0], QSocketNotifier::Read);
  QObject::connect(&ending, &QSocketNotifier::activated, &application, &QApplication::quit);

  QDialog window;
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel("Folder"));
  layout->addWidget(new QLineEdit);
  layout->addWidget(new QLabel("Quality"));
  layout->addWidget(new QSpinBox);
  for (const char* text : {"Help", "Save", "Close"}) layout->addWidget(new QPushButton(text));

  QPixmap picture(22, 22);
  picture.fill(Qt::darkBlue);
  QSystemTrayIcon icon{QIcon(picture)};
  QMenu menu;
  for (const char* text : {"Capture", "Settings", "Help", "Quit"}) menu.addAction(text);
  icon.setContextMenu(&menu);
  icon.setVisible(true);
  return application.exec();
}
