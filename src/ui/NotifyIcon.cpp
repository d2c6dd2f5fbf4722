/*
 * Turns tray activations into DblClick, whether the host reports a double click itself or just
 * sends single triggers. The detector holds the state between activations and is given the time by
 * its caller.
 */
#include "ui/NotifyIcon.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>

bool DoubleClickDetector::Activated(QSystemTrayIcon::ActivationReason reason, std::int64_t nowMs) {
  if (reason == QSystemTrayIcon::DoubleClick) {
    pending_ = false;
    handled_ = true;
    handledAt_ = nowMs;
    return true;
  }
  if (reason != QSystemTrayIcon::Trigger) {
    pending_ = false;
    return false;
  }
  // Measured from the double click itself; ignored triggers do not extend the wait.
  if (handled_ && nowMs - handledAt_ < kExtraActivationMs) return false;
  handled_ = false;
  // With an interval of 400, triggers at 1000 and 1300 make a double click; one at 1400 instead
  // becomes the first of a new pair.
  if (pending_ && nowMs - pendingAt_ < interval_) {
    pending_ = false;
    handled_ = true;
    handledAt_ = nowMs;
    return true;
  }
  pending_ = true;
  pendingAt_ = nowMs;
  return false;
}

namespace {
std::int64_t NowMs() { return QDeadlineTimer::current().deadline(); }
}  // namespace

NotifyIcon::NotifyIcon(QObject* parent) : QSystemTrayIcon(parent), detector_(QApplication::doubleClickInterval()) {
  connect(this, &QSystemTrayIcon::activated, this, [this](ActivationReason reason) {
    // XEmbed hosts have the toolkit show the menu itself; StatusNotifierItem
    // hosts with menus of their own never ask.
    if (reason == Context && QGuiApplication::platformName() == "wayland") emit MenuRequested();
    if (!detector_.Activated(reason, NowMs())) return;
    emit DblClick();
    // The clock is read again because directly connected slots have run in between.
    detector_.Handled(NowMs());
  });
}
