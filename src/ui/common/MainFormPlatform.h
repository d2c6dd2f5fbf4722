#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/CaptureSignal.h"
#include "platform/DocumentOpener.h"
#include "platform/DocumentsFolder.h"
#include "platform/MountPoints.h"
#include "platform/ScreenGrabber.h"

// What the main window uses of the desktop, handed in by the entry. Tests hand
// in their own parts where the real ones cannot run.
struct MainFormPlatform {
  std::unique_ptr<ScreenGrabber> screen;
  std::unique_ptr<CaptureSignal> signal;
  std::unique_ptr<DocumentOpener> opener;
  std::unique_ptr<DocumentsFolder> documents;
  std::unique_ptr<MountPoints> drives;  // of the folder chooser
  std::string executablePath;           // the options file and the help live beside it
  // Whether the tray's host reports a double click on the icon as one
  // activation (GNOME Shell's AppIndicator extension) instead of one a press;
  // asked at each activation, as the host may change. Unset: one a press.
  std::function<bool()> hostReportsDoubleClicks;
  // Whether the tray's host asks the program for its menu (StatusNotifierItem's
  // ContextMenu, as Wayland panels do) instead of showing it itself.
  bool hostAsksForMenu = false;
};
