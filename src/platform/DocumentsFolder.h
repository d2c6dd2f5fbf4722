#pragma once

#include <string>

// Where the user keeps documents: the default folder for captures.
class DocumentsFolder {
public:
  virtual ~DocumentsFolder() = default;
  // The folder ending with its separator, or "" when none can be named.
  virtual std::string PersonalFolder() const = 0;
};
