/*
 * Carries out the window's work on options, help and folder choice without touching a control. The
 * options file's path is worked out anew at each use, from the executable's path and the settings
 * folder, so loading, saving and the first-start check follow the same rule.
 */
#include "ui/common/MainFormLogic.h"

#include <algorithm>
#include <cstdio>

#include "core/Folders.h"
#include "os/FileSystem.h"
#include "text/TextHelpers.h"
#include "ui/common/Guarded.h"

// platform_ is declared before captures_ and so is built first; captures_ then takes the screen
// and signal out of it, leaving those two pointers null.
MainFormLogic::MainFormLogic(MainFormPlatform platform, std::function<void(const std::string&)> showError)
    : platform_(std::move(platform)),
      captures_(std::move(platform_.screen), std::move(platform_.signal), std::move(showError)) {}

MainFormLogic::~MainFormLogic() = default;

std::string MainFormLogic::OptionsFile() const {
  return OptionsFileInUse(platform_.executablePath, platform_.documents->SettingsFolder());
}

StoredOptions MainFormLogic::LoadOptions() const {
  StoredOptions options = ReadOptions(OptionsFile(), platform_.documents->PersonalFolder());
  if (!options.ignored.empty()) std::fprintf(stderr, "%s\n", options.ignored.c_str());
  return options;
}

void MainFormLogic::SaveOptions(const std::string& destination, int quality) const {
  // The folder part ends with its separator, which is cut off before the folders are created.
  const std::string file = OptionsFile();
  // The settings folder's own folder for Vorn, at the first save.
  if (const std::string folder = os::FolderPart(file); !folder.empty() && !os::IsExistingFolder(folder))
    os::CreateFolders(folder.substr(0, folder.size() - 1));
  WriteOptions(file, destination, quality);
}

void MainFormLogic::FormCreate() const {
  if (!OptionsFileExists(OptionsFile())) OpenHelp();
}

std::string MainFormLogic::HelpFolder() const {
  const std::string beside = os::FolderPart(platform_.executablePath);
  if (os::IsExistingFile(beside + "Vorn.chm")) return beside;
  // The folder a folder (ending with its separator) lies in.
  auto above = [](const std::string& folder) {
    // Cuts the final separator, then takes the folder part again: "/usr/lib/vorn/" gives
    // "/usr/lib/", then "/usr/". A root "/" gives an empty string, which rules out the shared
    // folder below.
    return folder.size() < 2 ? std::string() : os::FolderPart(folder.substr(0, folder.size() - 1));
  };
  // An installed copy: <prefix>/lib/vorn/Vorn with its help in <prefix>/share/vorn.
  const std::string prefix = above(above(beside));
  const std::string shared = prefix + "share" + os::FolderSeparator() + "vorn" + os::FolderSeparator();
  return !prefix.empty() && os::IsExistingFile(shared + "Vorn.chm") ? shared : beside;
}

void MainFormLogic::OpenHelp(std::function<void()> notShown) const {
  const std::string pages = std::string("help") + os::FolderSeparator() + "index.html";
  platform_.opener->Open("Vorn.chm", HelpFolder(), pages, std::move(notShown));
}

std::string MainFormLogic::ChooserStart(const std::string& destination) {
  // A relative destination is the captures' own: from the process's current folder.
  const std::string start = TrimSpaces(destination);
  // Blank text or a folder that does not exist gives "", meaning no particular start.
  return !start.empty() && IsExistingFolder(start) ? os::AbsolutePath(start) : "";
}

std::string MainFormLogic::ChosenDestination(std::string folder) {
  // "/data" becomes "/data/", while "/data/" stays as it is. An empty folder would become the bare
  // separator, so callers must deal with a cancelled choice first.
  if (folder.empty() || folder.back() != os::FolderSeparator()) folder += os::FolderSeparator();
  return folder;
}
