#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/DocumentOpener.h"
#include "platform/ScreenGrabber.h"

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

// The screens the tests make up hand back this picture: 2x2, black.
class TinyScreen : public ScreenGrabber {
protected:
  Frame Picture() const {
    Frame frame;
    frame.width = 2;
    frame.height = 2;
    frame.stride = 8;
    frame.bgrx = pixels_.data();
    return frame;
  }

private:
  std::array<std::uint8_t, 16> pixels_{};
};
