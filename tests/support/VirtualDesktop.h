#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Process.h"

// A private X server (Xvfb, on a free display it picks itself) and optionally a
// tray host (trayer, stalonetray or tint2, whichever the release has). Sets DISPLAY for this process and its children;
// ends both servers when it goes. A DISPLAY that no X server can answer, whatever runs on this machine: a name in a
// private folder of this process's where nothing listens (a numbered display such as :999 may have a live server).
std::string UnreachableDisplay();

class VirtualDesktop {
public:
  explicit VirtualDesktop(bool withTray = true, int width = 1024, int height = 768,
                          const std::vector<std::string>& serverOptions = {}, int depth = 24);
  ~VirtualDesktop();

  const std::string& Display() const { return display_; }
  void StartTray();
  void StopTray();
  // Ends the X server and the tray host at once, as a crash does, and holds
  // the display's number until this object goes: the server's socket name,
  // bound and not listening, so that a program that connects only later is
  // refused, not answered by another server of the machine that took the
  // number (X servers take the lowest one free, abstract socket names are
  // shared by the whole machine). False when another server took it in the
  // moment between.
  bool EndHoldingTheNumber();

private:
  std::unique_ptr<Process> server_;
  std::unique_ptr<Process> tray_;
  std::string display_;
  int held_ = -1;
};
