#pragma once

#include <string>

// Asks the desktop to show a document in whatever viewer it associates with it.
class DocumentOpener {
public:
  virtual ~DocumentOpener() = default;
  // file is taken relative to folder when it is not absolute. When the desktop
  // has no viewer for it, fallback (relative to folder too; empty for none) is
  // opened instead. Failures (no file, no viewer) are not reported.
  virtual void Open(const std::string& file, const std::string& folder, const std::string& fallback = {}) = 0;
};
