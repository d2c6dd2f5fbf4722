#include "ui/qt/Toolkit.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/DesktopDisplay.h"

void InitResources() { Q_INIT_RESOURCE(vorn); }

void LoadToolkitTranslation(QCoreApplication& application) {
  auto* translator = new QTranslator(&application);
  if (translator->load("qtbase_pt_BR", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  else
    delete translator;
}

namespace {

// The toolkit and the display library below it may both notice, on two threads.
void ReportDisplayLost() {
  static std::atomic_flag reported = ATOMIC_FLAG_INIT;
  if (!reported.test_and_set()) std::fputs("Vorn: the connection to the display was lost.\n", stderr);
}

void DropMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
  if (message.contains("X11 connection broke")) ReportDisplayLost();
  // The toolkit's Wayland platform ends the process with _exit(1) right after
  // saying so, past every exit handler: end it here instead, with exit code 0.
  if (message.contains("The Wayland connection")) {
    ReportDisplayLost();
    std::fflush(nullptr);
    std::_Exit(0);
  }
}

}  // namespace

void QuietToolkitMessages() { qInstallMessageHandler(DropMessage); }

void ReportDisplayLoss(DesktopDisplay& display) { display.WhenLost(ReportDisplayLost); }
