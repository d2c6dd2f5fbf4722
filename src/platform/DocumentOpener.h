#pragma once

#include <functional>
#include <string>

// Asks the desktop to show a document in whatever viewer it associates with it.
class DocumentOpener {
public:
  virtual ~DocumentOpener() = default;
  // file is taken relative to folder when it is not absolute. When the desktop
  // has no viewer for it, or its viewer cannot be started, fallback (relative
  // to folder too; empty for none) is opened instead. When nothing could be
  // shown, notShown (when given) is called, on whichever thread found out.
  virtual void Open(const std::string& file, const std::string& folder, const std::string& fallback = {},
                    std::function<void()> notShown = {}) = 0;
};
