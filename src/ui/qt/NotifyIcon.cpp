#include "ui/qt/NotifyIcon.h"

#include <QApplication>
#include <QDeadlineTimer>

bool DoubleClickDetector::Activated(QSystemTrayIcon::ActivationReason reason, std::int64_t nowMs,
                                    bool hostReportsDoubleClicks) {
  if (reason == QSystemTrayIcon::DoubleClick) {
    pending_ = false;
    handled_ = true;
    handledAt_ = nowMs;
    return true;
  }
  // Any other activation between two left presses breaks the pair.
  if (reason != QSystemTrayIcon::Trigger) {
    pending_ = false;
    return false;
  }
  if (handled_ && nowMs - handledAt_ < kExtraActivationMs) return false;
  handled_ = false;
  if (hostReportsDoubleClicks) {
    pending_ = false;
    handled_ = true;
    handledAt_ = nowMs;
    return true;
  }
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
// Monotonic, so a change of the system clock cannot disturb the intervals.
std::int64_t NowMs() { return QDeadlineTimer::current().deadline(); }
}  // namespace

NotifyIcon::NotifyIcon(QObject* parent, std::function<bool()> hostReportsDoubleClicks, bool hostAsksForMenu)
    : QSystemTrayIcon(parent), detector_(QApplication::doubleClickInterval()) {
  connect(this, &QSystemTrayIcon::activated, this,
          [this, hostReportsDoubleClicks, hostAsksForMenu](ActivationReason reason) {
            // XEmbed hosts have the toolkit show the menu itself; StatusNotifierItem
            // hosts with menus of their own never ask.
            if (reason == Context && hostAsksForMenu) emit MenuRequested();
            const bool oneForEach = reason == Trigger && hostReportsDoubleClicks && hostReportsDoubleClicks();
            const auto at = std::chrono::steady_clock::now();
            if (!detector_.Activated(reason, NowMs(), oneForEach)) return;
            dblClickAt_ = at;
            emit DblClick();
            detector_.Handled(NowMs());
          });
}
