#pragma once

#include <memory>
#include <string>

// Asks the desktop to show a document in whatever viewer it associates with it.
class DocumentOpener {
public:
  virtual ~DocumentOpener() = default;
  // file is taken relative to folder when it is not absolute. Failures (no file,
  // no viewer) are not reported.
  virtual void Open(const std::string& file, const std::string& folder) = 0;
};

std::unique_ptr<DocumentOpener> CreateDocumentOpener();
