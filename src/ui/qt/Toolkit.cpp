#include "ui/qt/Toolkit.h"

#include <qguiapplication_platform.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QLibraryInfo>
#include <QPixmap>
#include <QTranslator>
#include <memory>
#include <mutex>
#include <string>

#include "Version.h"
#include "os/ProcessEnd.h"
#include "platform/DesktopDisplay.h"

void InitResources() { Q_INIT_RESOURCE(vorn); }

QIcon VornIcon() {
  // Made once: the window, the tray and the application share its pictures.
  if (!QGuiApplication::windowIcon().isNull()) return QGuiApplication::windowIcon();
  // Read as PNG and nothing else: otherwise image format plugins are loaded
  // to look at each picture.
  QIcon pictures;
  for (int size : {22, 24, 32, 44, 48, 64}) {
    QImageReader reader(QString(":/icons/vorn-%1.png").arg(size), "png");
    reader.setAutoDetectImageFormat(false);
    pictures.addPixmap(QPixmap::fromImage(reader.read()));
  }
  QGuiApplication::setWindowIcon(pictures);
  return pictures;
}

QIcon ThemedVornIcon() {
  const QIcon themed = QIcon::fromTheme(VORN_APP_ID);
  if (themed.isNull() || themed.availableSizes().isEmpty()) return QIcon();
  QGuiApplication::setWindowIcon(themed);
  return themed;
}

namespace {

// The toolkit's texts, read at the first one asked for: a program idling in
// the tray asks for none.
class ToolkitTranslation : public QTranslator {
public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override {
    // Asked for as soon as installed; Portuguese reads from left to right.
    if (qstrcmp(context, "QGuiApplication") == 0 && qstrcmp(sourceText, "QT_LAYOUT_DIRECTION") == 0)
      return QStringLiteral("LTR");
    std::call_once(read_, [this] {
      texts_ = std::make_unique<QTranslator>();
      if (!texts_->load("qtbase_pt_BR", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) texts_.reset();
    });
    return texts_ ? texts_->translate(context, sourceText, disambiguation, n) : QString();
  }

private:
  mutable std::once_flag read_;
  mutable std::unique_ptr<QTranslator> texts_;
};

}  // namespace

QTranslator* LoadToolkitTranslation(QCoreApplication& application) {
  auto* translation = new ToolkitTranslation(&application);
  QCoreApplication::installTranslator(translation);
  return translation;
}

namespace {

const DesktopDisplay* display = nullptr;

// How long a going display may take to close our own connection after the
// toolkit's: a moment, as the server closes them one after the other.
constexpr int kOwnConnectionFollowsMs = 100;

void OnToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // The toolkit says that the display went and then ends the process with
  // exit code 1, past every exit handler. It says so in a warning of no
  // category of its own, and its connection may have seen the end before
  // ours: such a warning gets a moment (the toolkit's categorised chatter
  // gets none).
  const bool uncategorised = !context.category || std::string(context.category) == "default";
  const int waitMs = (type == QtWarningMsg || type == QtCriticalMsg) && uncategorised ? kOwnConnectionFollowsMs : 0;
  if (display && display->Lost(waitMs)) os::EndProcess(kDisplayLost);
  // It would abort after a fatal message, which may also be the first sign
  // that the display went.
  if (type == QtFatalMsg) {
    if (display && display->Lost(kDisplayLossSettlesMs)) os::EndProcess(kDisplayLost);
    QString first = message.section(QLatin1Char('\n'), 0, 0).trimmed();
    while (first.endsWith(QLatin1Char('.'))) first.chop(1);
    const std::string why = "the toolkit cannot go on: " + first.toStdString();
    os::EndProcess(why.c_str());
  }
}

}  // namespace

void FollowToolkitMessages(const DesktopDisplay& watched) {
  display = &watched;
  qInstallMessageHandler(OnToolkitMessage);
}

void FollowToolkitConnection(DesktopDisplay& watched) {
  if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
    watched.FollowToolkitConnection(x11->connection(), DesktopDisplay::Connection::X11);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
  // Toolkits that name their Wayland connection (6.5 and later).
  if (auto* wayland = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QWaylandApplication>() : nullptr)
    watched.FollowToolkitConnection(wayland->display(), DesktopDisplay::Connection::Wayland);
#endif
}
