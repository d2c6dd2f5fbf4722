#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The folder chooser's rules, whatever draws it.

// One row of the folder tree: a folder, the name it is shown with, its depth.
struct FolderEntry {
  std::string path;
  std::string name;
  int depth;
};

// The process's current folder, without a trailing "/" except at the root;
// "" when it cannot be named (removed, say).
std::string CurrentFolder();

// Makes path (absolute, or relative to the current folder) the current folder
// and returns it as the system now names it. Throws EInOutError
// "Cannot open folder "<full path>". <reason>" when it cannot be entered.
std::string EnterFolder(const std::string& path);

// The chain of folders from the root down to folder, then folder's subfolders
// by name, hidden ones after the others. *current is set to folder's own row.
std::vector<FolderEntry> FolderTree(const std::string& folder, std::size_t* current);

bool IsExistingFolder(const std::string& path);
