#include "core/Folders.h"

#include <algorithm>

#include "core/Exception.h"
#include "os/FileSystem.h"
#include "text/TextHelpers.h"

std::string OpenFolder(const std::string& path) {
  std::string name;
  if (const std::error_code error = os::OpenableFolder(path, name))
    throw EInOutError(
        FormatText("Cannot open folder \"%s\". %s", os::AbsolutePath(path).c_str(), os::ErrorText(error).c_str()));
  return name;
}

std::string TypedFolderPath(const std::string& text, const std::string& shown) {
  const char separator = os::FolderSeparator();
  std::string path = text;
  // "~name" is left alone, since only a bare "~" or one followed by a separator means home. This
  // runs before the relative check so that an absolute home path is not joined to shown.
  if (const std::string home = os::HomeFolder();
      !home.empty() && !path.empty() && path[0] == '~' && (path.size() == 1 || path[1] == separator))
    path = home + path.substr(1);
  if (!os::IsAbsolutePath(path) && !shown.empty())
    path = (shown.back() == separator ? shown : shown + separator) + path;
  return path;
}

std::string FolderTyping::Path(const std::string& text, const std::string& shown) {
  // Until the typing moves the list, the folder shown is the one it began on.
  if (firstMove_.empty() || text.compare(0, firstMove_.size(), firstMove_) != 0) {
    base_ = shown;
    firstMove_.clear();
  }
  return TypedFolderPath(text, base_);
}

void FolderTyping::Moved(const std::string& text) {
  if (firstMove_.empty()) firstMove_ = text;
}

namespace {

// The folder the last list showed: what the process's current folder carried
// when the lists moved it.
std::string& LastShown() {
  // The process's folder is read once, on first use; later moves overwrite this copy.
  static std::string folder = os::CurrentFolder();
  return folder;
}

}  // namespace

// With root "/", the folder "/a/b" gives "/", "/a" and "/a/b" at depths 0 to 2, and its subfolders
// at depth 3.
std::vector<FolderEntry> FolderTree(const std::string& folder, std::size_t* current) {
  const char separator = os::FolderSeparator();
  const std::string root = os::RootPart(folder);
  std::vector<FolderEntry> rows;
  if (!root.empty()) rows.push_back({root, root, 0});
  std::string path = root;
  for (std::size_t start = root.size(); start < folder.size();) {
    std::size_t end = folder.find(separator, start);
    if (end == std::string::npos) end = folder.size();
    // Doubled or trailing separators give empty pieces, which add no row.
    if (end > start) {
      const std::string name = folder.substr(start, end - start);
      if (!path.empty() && path.back() != separator) path += separator;
      path += name;
      rows.push_back({path, name, int(rows.size())});
    }
    start = end + 1;
  }
  // Must come before the subfolders are added, while folder's own row is still the last.
  if (current) *current = rows.empty() ? 0 : rows.size() - 1;

  std::vector<std::string> names;
  if (!folder.empty() && os::ListSubfolders(folder, names)) {
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      const bool ha = a[0] == '.', hb = b[0] == '.';
      // When just one name starts with a dot, the other sorts first.
      return ha != hb ? hb : a < b;
    });
    const std::string prefix = folder.back() == separator ? folder : folder + separator;
    const int depth = int(rows.size());
    for (const auto& name : names) rows.push_back({prefix + name, name, depth});
  }
  return rows;
}

bool IsExistingFolder(const std::string& path) { return os::IsExistingFolder(path); }

FolderList::FolderList() : directory_(LastShown()) { Fill(); }

bool FolderList::SetDirectory(const std::string& path) {
  if (path == directory_) return false;
  // Throws before any member changes, so a failed move leaves the list as it was.
  const std::string now = OpenFolder(TypedFolderPath(path, directory_));
  if (os::SameFolderName(now, directory_)) return false;
  directory_ = LastShown() = now;
  Fill();
  return true;
}

void FolderList::Fill() { rows_ = FolderTree(directory_, &current_); }

std::string DriveOf(const std::vector<std::string>& drives, const std::string& folder) {
  const char separator = os::FolderSeparator();
  std::string best;
  for (const auto& drive : drives) {
    std::string prefix = drive;
    if (prefix.empty()) continue;
    // The added separator keeps "/mnt/a" from claiming "/mnt/ab".
    if (prefix.back() != separator) prefix += separator;
    const std::string head = folder.substr(0, prefix.size());
    const bool inside = os::SameFolderName(folder, drive) || os::SameFolderName(head, prefix);
    // For "/home/u", "/home" wins over "/"; of equally long matches the first stays.
    if (inside && drive.size() > best.size()) best = drive;
  }
  return best;
}
