#pragma once

#include <QApplication>
#include <QTest>

#include "VirtualDesktop.h"

// A QtTest main that runs the tests on a private X server with a tray host, as
// the program runs on a desktop.
#define VORN_QTEST_MAIN(TestClass)          \
  int main(int argc, char** argv) {         \
    VirtualDesktop desktop;                 \
    QApplication app(argc, argv);           \
    app.setQuitOnLastWindowClosed(false);   \
    TestClass test;                         \
    return QTest::qExec(&test, argc, argv); \
  }

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

// The same, with the tests run as the unprivileged user "nobody" when started
// as root (root ignores file permissions, which some tests are about). The X
// server stays with the root parent, which ends it afterwards.
#define VORN_QTEST_MAIN_UNPRIVILEGED(TestClass)                                                     \
  int main(int argc, char** argv) {                                                                 \
    VirtualDesktop desktop;                                                                         \
    if (::geteuid() == 0) {                                                                         \
      const pid_t child = ::fork();                                                                 \
      if (child != 0) {                                                                             \
        int status = 0;                                                                             \
        ::waitpid(child, &status, 0);                                                               \
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;                                         \
      }                                                                                             \
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1); \
    }                                                                                               \
    QApplication app(argc, argv);                                                                   \
    app.setQuitOnLastWindowClosed(false);                                                           \
    TestClass test;                                                                                 \
    const int result = QTest::qExec(&test, argc, argv);                                             \
    std::fflush(nullptr);                                                                           \
    ::_exit(result);                                                                                \
  }
