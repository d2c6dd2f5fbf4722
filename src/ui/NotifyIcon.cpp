#include "ui/NotifyIcon.h"

#include <QApplication>
#include <QDateTime>

bool DoubleClickDetector::Activated(QSystemTrayIcon::ActivationReason reason, std::int64_t nowMs) {
  // The right button opens the menu; the left (Trigger) and the middle button count.
  if (reason == QSystemTrayIcon::Context || reason == QSystemTrayIcon::Unknown) return false;
  if (fired_ && nowMs - firedAt_ < interval_) return false;
  fired_ = false;
  const bool second = reason == QSystemTrayIcon::DoubleClick ||
                      (pending_ && pendingReason_ == reason && nowMs - pendingAt_ < interval_);
  if (second) {
    pending_ = false;
    fired_ = true;
    firedAt_ = nowMs;
    return true;
  }
  pending_ = true;
  pendingReason_ = reason;
  pendingAt_ = nowMs;
  return false;
}

NotifyIcon::NotifyIcon(QObject* parent)
    : QSystemTrayIcon(parent), detector_(QApplication::doubleClickInterval()) {
  connect(this, &QSystemTrayIcon::activated, this, [this](ActivationReason reason) {
    if (detector_.Activated(reason, QDateTime::currentMSecsSinceEpoch())) emit DblClick();
  });
}
