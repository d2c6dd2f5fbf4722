#include "ui/qt/ErrorGuard.h"

#include <QMessageBox>
#include <QTimer>

void ShowException(const std::string& message) {
  QMessageBox box(QMessageBox::Critical, "Vorn", QString::fromLocal8Bit(ErrorBoxText(message)), QMessageBox::Ok);
  box.setObjectName("ErrorBox");
  // Folder names are shown as they are, never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void ShowExceptionLater(const std::string& message) {
  RunLater([message] { ShowException(message); });
}

void RunLater(std::function<void()> action, int afterMs) {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application) return;
  if (afterMs > 0)
    QTimer::singleShot(afterMs, application, std::move(action));
  else
    QMetaObject::invokeMethod(application, std::move(action), Qt::QueuedConnection);
}

VornApplication::VornApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool VornApplication::notify(QObject* receiver, QEvent* event) {
  // Stays false when the delivery throws.
  bool result = false;
  Guarded([&] { result = QApplication::notify(receiver, event); });
  return result;
}
