#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/DocumentOpener.h"

// Records what the program asked the desktop to open, instead of opening it.
class RecordingOpener : public DocumentOpener {
public:
  void Open(const std::string& file, const std::string& folder, const std::string& fallback,
            std::function<void()>) override {
    calls.emplace_back(file, folder);
    fallbacks.push_back(fallback);
  }
  std::vector<std::pair<std::string, std::string>> calls;
  std::vector<std::string> fallbacks;
};
