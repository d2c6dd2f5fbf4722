#include "text/TextHelpers.h"

#include <cstdarg>
#include <cstdio>

void TrimLeadingSpaces(std::string& text) {
  const auto first = text.find_first_not_of(' ');
  text.erase(0, first == std::string::npos ? text.size() : first);
}

void TrimTrailingSpaces(std::string& text) {
  const auto last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
}

std::string TrimSpaces(const std::string& text) {
  std::string result = text;
  TrimLeadingSpaces(result);
  TrimTrailingSpaces(result);
  return result;
}

std::string ChangeExtension(const std::string& name, const std::string& extension) {
  // Only the file name's own dot counts: folders such as ~/.local hold dots too.
  const auto slash = name.rfind('/');
  const auto fileStart = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = name.rfind('.');
  const bool hasDot = dot != std::string::npos && dot >= fileStart;
  return (hasDot ? name.substr(0, dot) : name) + "." + extension;
}

std::string FormatText(const char* format, ...) {
  // Messages carry paths of any length: the text is never cut.
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}
