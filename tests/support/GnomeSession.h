#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DesktopSession.h"

// A headless GNOME Shell session of its own (virtual monitors of the given
// sizes, side by side, the first primary),
// with the AppIndicator extension enabled for tray icons (unless told not to), a private session
// bus (the desktop portal and its GNOME back end start on it when asked) and a
// stand-in for the system bus that lets everyone in. GNOME Shell, like sway,
// runs as user nobody under root. Ends every process it started.
class GnomeSession : public DesktopSession {
public:
  explicit GnomeSession(const std::vector<std::string>& monitors = {"1920x1080"}, bool appIndicator = true);
  ~GnomeSession() override;

  // Up, with a StatusNotifierItem host registered (or, without the extension, the shell on the bus).
  bool Ready() const { return ready_; }
  std::vector<std::string> Environment() const override;
  // The label of the button that has the keyboard in a modal dialog of the
  // shell ("Deny", "Allow"), or "" when none has.
  std::string FocusedButton() const;
  // The title of the dialog whose button has the keyboard, or "".
  std::string FocusedDialogTitle() const;
  // The ids the AppIndicator extension gives the tray icons it draws in the
  // panel (a bus name with the item's path, or a bus name alone).
  std::vector<std::string> DrawnTrayIcons() const;
  // The installed GNOME Shell's major version (43, 48, 50).
  static int ShellVersion();
  // GNOME's question whether programs may take screenshots, in that version's words.
  static std::string ScreenshotQuestion();
  // Presses keys (X keysyms in hexadecimal) as the user would.
  void PressKeys(const std::vector<std::string>& keysyms) const;

private:
  // What a JavaScript expression run in the shell gives, as text.
  std::string EvalText(const std::string& code) const;

  std::unique_ptr<Process> systemBus_, shell_;
  bool ready_ = false;
};
