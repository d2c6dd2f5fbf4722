#pragma once

// What the configuration window does, whichever toolkit draws it: capture and
// save, the options, the numbering, the first-start help, the folder chooser's
// rule. The toolkit's TMainForm reads and fills its controls and calls these;
// this holds the window's state. No toolkit here.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Options.h"
#include "ui/common/CaptureService.h"
#include "ui/common/Guarded.h"
#include "ui/common/MainFormPlatform.h"

class MainFormLogic {
public:
  // Takes the capture objects; NextIndex 0, not quitting. A failed capture is
  // shown by showError (the window's error box, unless told otherwise).
  explicit MainFormLogic(MainFormPlatform platform, std::function<void(const std::string&)> showError = ShowException);
  ~MainFormLogic();
  MainFormLogic(const MainFormLogic&) = delete;
  MainFormLogic& operator=(const MainFormLogic&) = delete;

  // Options: the stored ones, the defaults where none are stored. A file that
  // is there but not read says so in one line on standard error.
  StoredOptions LoadOptions() const;
  void SaveOptions(const std::string& destination, int quality) const;
  // Until the options are first saved, every start opens the help.
  void FormCreate() const;
  // The options file in use (OptionsFileInUse).
  std::string OptionsFile() const;
  // Vorn.chm beside the executable (for an installed copy, in the prefix's
  // share/vorn); the same pages from help/ where no viewer takes the compiled
  // help. notShown is called (on any thread) when neither could be shown.
  void OpenHelp(std::function<void()> notShown = {}) const;
  // Where the help lies: beside the executable, unless only <prefix>/share/vorn
  // holds it for <prefix>/lib/vorn/Vorn.
  std::string HelpFolder() const;

  // The window's captures, and those asked for from outside, go through here;
  // a failure's error box is ShowException's.
  CaptureService& Captures() { return captures_; }

  // The folder chooser: where it starts (the destination without blanks
  // around it, when that is an existing folder; else nowhere in particular),
  // and the destination it gives (the chosen folder with its separator).
  static std::string ChooserStart(const std::string& destination);
  static std::string ChosenDestination(std::string folder);
  // Numbering starts again from 00000000.jpg after the chooser, also after a cancel.
  void ChooserClosed() { captures_.RestartNumbering(); }
  const MountPoints& Drives() const { return *platform_.drives; }
  const std::function<bool()>& HostReportsDoubleClicks() const { return platform_.hostReportsDoubleClicks; }
  bool HostAsksForMenu() const { return platform_.hostAsksForMenu; }

  // "Sai&r" and the session's end; never undone.
  void Quit() { quitting_ = true; }
  bool Quitting() const { return quitting_; }
  std::int32_t NextIndex() const { return captures_.NextIndex(); }

  // The capture objects go with the window.
  void FormDestroy() { captures_.Close(); }

private:
  MainFormPlatform platform_;
  CaptureService captures_;
  bool quitting_ = false;
};
