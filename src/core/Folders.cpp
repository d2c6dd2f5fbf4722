#include "core/Folders.h"

#include <algorithm>

#include "core/Exception.h"
#include "os/FileSystem.h"
#include "text/TextHelpers.h"

std::string CurrentFolder() { return os::CurrentFolder(); }

std::string EnterFolder(const std::string& path) {
  if (const std::error_code error = os::ChangeCurrentFolder(path))
    throw EInOutError(
        FormatText("Cannot open folder \"%s\". %s", os::AbsolutePath(path).c_str(), os::ErrorText(error).c_str()));
  return os::CurrentFolder();
}

std::vector<FolderEntry> FolderTree(const std::string& folder, std::size_t* current) {
  std::vector<FolderEntry> rows = {{"/", "/", 0}};
  for (std::size_t slash = folder.find('/', 1); !folder.empty() && folder != "/"; slash = folder.find('/', slash + 1)) {
    const std::string path = folder.substr(0, slash);
    rows.push_back({path, path.substr(path.rfind('/') + 1), int(rows.size())});
    if (slash == std::string::npos) break;
  }
  if (current) *current = rows.size() - 1;

  std::vector<std::string> names;
  if (!folder.empty() && os::ListSubfolders(folder, names)) {
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      const bool ha = a[0] == '.', hb = b[0] == '.';
      return ha != hb ? hb : a < b;
    });
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    const int depth = int(rows.size());
    for (const auto& name : names) rows.push_back({prefix + name, name, depth});
  }
  return rows;
}

bool IsExistingFolder(const std::string& path) { return os::IsExistingFolder(path); }
