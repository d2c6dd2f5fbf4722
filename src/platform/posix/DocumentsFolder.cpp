#include "platform/DocumentsFolder.h"

#include "os/FileSystem.h"
#include "platform/posix/Posix.h"
#include "text/TextHelpers.h"

#include <cstdlib>
#include <sstream>

// The documents folder as xdg-user-dir names it: XDG_DOCUMENTS_DIR from
// user-dirs.dirs, with $HOME expanded; the home folder when the entry is absent.
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// $XDG_CONFIG_HOME, or ~/.config when that names no absolute folder.
std::string ConfigFolder(const std::string& home) {
  std::string config = Env("XDG_CONFIG_HOME");
  return config.empty() || config[0] != '/' ? home + "/.config" : config;
}

std::string DocumentsEntry(const std::string& home) {
  const std::string config = ConfigFolder(home);
  // Only a regular file of sensible size: a FIFO or a device there must not
  // hold up the start.
  std::string text;
  if (os::ReadWholeFile(config + "/user-dirs.dirs", text)) return "";
  std::istringstream file(text);
  std::string line;
  std::string found;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(file, line)) {
    TrimLeadingSpaces(line);
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    TrimTrailingSpaces(value);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    if (value.compare(0, 5, "$HOME") == 0)
      value = home + value.substr(5);
    else if (value.empty() || value[0] != '/')
      continue;
    found = value;  // the last entry wins, as when the file is sourced
  }
  return found;
}

class XdgDocumentsFolder : public DocumentsFolder {
public:
  std::string PersonalFolder() const override {
    const std::string home = Env("HOME");
    if (home.empty() || home[0] != '/') return "";
    std::string folder = DocumentsEntry(home);
    if (folder.empty()) folder = home;
    if (folder.back() != '/') folder += '/';
    return folder;
  }
  std::string SettingsFolder() const override {
    const std::string home = Env("HOME");
    if (home.empty() || home[0] != '/') return "";
    return ConfigFolder(home) + "/";
  }
};

}  // namespace

namespace posix {
std::unique_ptr<DocumentsFolder> CreateDocumentsFolder() { return std::make_unique<XdgDocumentsFolder>(); }
}  // namespace posix
