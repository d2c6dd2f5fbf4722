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

// The folder path names (absolute, or relative to the current folder) as the
// system names it. Throws EInOutError "Cannot open folder "<full path>".
// <reason>" when it is not a folder that can be entered.
std::string OpenFolder(const std::string& path);

// A folder typed by the user, as a path: "~" and "~/..." in the home folder
// (where the system has one), and a relative path taken from shown, the
// folder on the screen. Nothing is looked up.
std::string TypedFolderPath(const std::string& text, const std::string& shown);

// A path as it is typed into the chooser, key by key, while the list follows
// it: a relative one is taken from the folder shown when its typing began,
// not from wherever its first keys have moved the list (from .../2024,
// "../2023" does not go up twice on its way). A typing goes on while the text
// keeps the start of the text that first moved the list in it (the keys that
// follow, or deletions back to that point); any other text, or a move of the
// list by other means, begins a new one.
class FolderTyping {
public:
  // The folder text names (see TypedFolderPath), shown being the folder on the screen.
  std::string Path(const std::string& text, const std::string& shown);
  // The list moved to what text names.
  void Moved(const std::string& text);
  // The list moved by other means (browsing, a drive).
  void Ended() { firstMove_.clear(); }

private:
  std::string base_;
  std::string firstMove_;  // empty while the typing has moved nothing
};

// The chain of folders from the root (or drive) down to folder, then folder's
// subfolders by name, hidden ones after the others. *current is set to
// folder's own row.
std::vector<FolderEntry> FolderTree(const std::string& folder, std::size_t* current);

bool IsExistingFolder(const std::string& path);

// What a directory list shows and does, whatever draws it: a current folder
// of its own, never the process's (which on Windows would keep the folder
// from being removed while the program runs). A new list starts on the folder
// the last list in this process showed, or on the process's start-up folder.
class FolderList {
public:
  FolderList();
  // The current folder, without a trailing separator except at a root.
  const std::string& Directory() const { return directory_; }
  // Moves to path (absolute, or relative to the folder shown). True after a
  // real move (the rows are then new); false when path names the folder
  // already shown. Throws EInOutError when the folder cannot be entered.
  bool SetDirectory(const std::string& path);
  const std::vector<FolderEntry>& Rows() const { return rows_; }
  std::size_t CurrentRow() const { return current_; }

private:
  void Fill();
  std::string directory_;
  std::vector<FolderEntry> rows_;
  std::size_t current_ = 0;
};

// The drive (mount point) among drives that holds folder: the longest one
// that folder lies in; "" when none does.
std::string DriveOf(const std::vector<std::string>& drives, const std::string& folder);
