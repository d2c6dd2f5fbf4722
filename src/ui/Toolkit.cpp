/*
 * Sets up Qt's own texts and messages: Brazilian Portuguese for its built-in strings when the
 * translation is found, and a message handler that discards everything but a lost X11 connection,
 * reported as one line on standard error.
 */
#include "ui/Toolkit.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <atomic>
#include <cstdio>

#include "platform/Display.h"

void LoadToolkitTranslation(QCoreApplication& application) {
  auto* translator = new QTranslator(&application);
  if (translator->load("qtbase_pt_BR", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  else
    delete translator;
}

namespace {
void DropMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
  if (message.contains("X11 connection broke")) std::fputs("Vorn: the connection to the display was lost.\n", stderr);
}
}  // namespace

void QuietToolkitMessages() { qInstallMessageHandler(DropMessage); }
