// A plain client of the desktop portal, for the GNOME benchmark: the toolkit
// alone, without any of Vorn's code. It asks for one screenshot without
// asking the user, waits for the request's answer, reads the PNG the portal
// names with the toolkit's image reader as pixels of four bytes (as an encoder
// takes them), removes it and prints its size.
// Exit code 0 once the picture is read, 1 otherwise.
// Usage: portal_call
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <cstdio>

class Response : public QObject {
  Q_OBJECT
public:
  QString file;
  QEventLoop loop;

public slots:
  void Answer(uint code, const QVariantMap& results) {
    if (code == 0) file = QUrl(results.value("uri").toString()).toLocalFile();
    loop.quit();
  }
};

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  QString sender = bus.baseService().mid(1).replace('.', '_');
  const QString path = "/org/freedesktop/portal/desktop/request/" + sender + "/bench";
  Response response;
  bus.connect("org.freedesktop.portal.Desktop", path, "org.freedesktop.portal.Request", "Response", &response,
              SLOT(Answer(uint, QVariantMap)));
  QDBusMessage call =
      QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                     "org.freedesktop.portal.Screenshot", "Screenshot");
  call << QString() << QVariantMap{{"handle_token", "bench"}, {"interactive", false}};
  bus.asyncCall(call);
  QTimer::singleShot(10000, &response.loop, &QEventLoop::quit);
  response.loop.exec();
  const QImage picture = QImage(response.file).convertToFormat(QImage::Format_RGB32);
  if (!response.file.isEmpty()) QFile::remove(response.file);
  if (picture.isNull()) return 1;
  std::printf("%dx%d\n", picture.width(), picture.height());
  return 0;
}

#include "portal_call.moc"
