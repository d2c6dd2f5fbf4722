#pragma once

#include <QApplication>
#include <QTest>

#include "VirtualDesktop.h"

// A QtTest main that runs the tests on a private X server with a tray host, as
// the program runs on a desktop.
#define VORN_QTEST_MAIN(TestClass)                \
  int main(int argc, char** argv) {               \
    VirtualDesktop desktop;                        \
    QApplication app(argc, argv);                  \
    app.setQuitOnLastWindowClosed(false);          \
    TestClass test;                                \
    return QTest::qExec(&test, argc, argv);        \
  }
