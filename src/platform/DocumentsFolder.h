#pragma once

#include <string>

// The user's own folders: where documents are kept (the default folder for
// captures), and where programs keep their settings.
class DocumentsFolder {
public:
  virtual ~DocumentsFolder() = default;
  // The folder ending with its separator, or "" when none can be named.
  virtual std::string PersonalFolder() const = 0;
  // The user's settings folder ($XDG_CONFIG_HOME, ~/.config; %APPDATA%),
  // ending with its separator, or "" when none can be named.
  virtual std::string SettingsFolder() const = 0;
};
