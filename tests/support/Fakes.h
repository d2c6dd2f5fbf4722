#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/DocumentOpener.h"

// Records what the program asked the desktop to open, instead of opening it.
class RecordingOpener : public DocumentOpener {
public:
  void Open(const std::string& file, const std::string& folder) override { calls.emplace_back(file, folder); }
  std::vector<std::pair<std::string, std::string>> calls;
};
