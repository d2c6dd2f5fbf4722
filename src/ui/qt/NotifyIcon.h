#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <chrono>
#include <cstdint>
#include <functional>

// Tells double clicks of the left button among tray activations. XEmbed hosts
// send a real double click (a press, then the double click); StatusNotifierItem
// hosts send one activation per press, some a third one for the double press
// right after the second. So: a double click always counts; so does a second
// press within the interval of the first; an activation that comes just after a
// double click was handled is that host's extra one and is ignored. Every double
// click counts, however soon after the previous one. Other buttons do nothing
// here (the right one opens the menu).
class DoubleClickDetector {
public:
  explicit DoubleClickDetector(int intervalMs) : interval_(intervalMs) {}
  // Returns true when this activation completes a double click. A host that
  // reports double clicks itself sends one activation for each: every one counts.
  bool Activated(QSystemTrayIcon::ActivationReason reason, std::int64_t nowMs, bool hostReportsDoubleClicks = false);
  // The double click has been handled (a capture can take a while, and
  // activations that came meanwhile are only seen now).
  void Handled(std::int64_t nowMs) { handledAt_ = nowMs; }

  // How soon after a handled double click an activation is the host's extra one.
  static constexpr int kExtraActivationMs = 50;

private:
  int interval_;
  bool pending_ = false;  // one press seen, waiting for the second
  std::int64_t pendingAt_ = 0;
  bool handled_ = false;
  std::int64_t handledAt_ = 0;
};

// The tray icon: emits DblClick for a double click, nothing for a single click.
// Where the host asks for the menu (StatusNotifierItem's ContextMenu) instead
// of showing it, emits MenuRequested.
class NotifyIcon : public QSystemTrayIcon {
  Q_OBJECT
public:
  explicit NotifyIcon(QObject* parent, std::function<bool()> hostReportsDoubleClicks = {},
                      bool hostAsksForMenu = false);
  // When the double click last emitted came in (before the event loop got to
  // its handler).
  std::chrono::steady_clock::time_point DblClickAt() const { return dblClickAt_; }

signals:
  void DblClick();
  // The host asked for the menu without showing it itself (swaybar, say).
  void MenuRequested();

private:
  DoubleClickDetector detector_;
  std::chrono::steady_clock::time_point dblClickAt_;
};
