#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <cstdint>

// Tells double clicks among tray activations. XEmbed hosts send a real double
// click; StatusNotifierItem hosts send one activation per press (some a third
// for the double press). A second activation of the same button within the
// interval counts as the double click; further ones within the interval after
// it are ignored. The middle button's double click counts too.
class DoubleClickDetector {
public:
  explicit DoubleClickDetector(int intervalMs) : interval_(intervalMs) {}
  // Returns true when this activation completes a double click.
  bool Activated(QSystemTrayIcon::ActivationReason reason, std::int64_t nowMs);

private:
  int interval_;
  bool pending_ = false;  // one single activation seen, waiting for the second
  QSystemTrayIcon::ActivationReason pendingReason_ = QSystemTrayIcon::Unknown;
  std::int64_t pendingAt_ = 0;
  bool fired_ = false;
  std::int64_t firedAt_ = 0;
};

// The tray icon: emits DblClick for a double click, nothing for a single click.
class NotifyIcon : public QSystemTrayIcon {
  Q_OBJECT
public:
  explicit NotifyIcon(QObject* parent);

signals:
  void DblClick();

private:
  DoubleClickDetector detector_;
};
