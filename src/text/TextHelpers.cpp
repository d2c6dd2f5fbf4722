#include "text/TextHelpers.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <limits>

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

bool TryStrToInt(const std::string& text, int& number) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) return false;

  // Decimal numbers must fit the signed range; hexadecimal ones may use all 32
  // bits, $FFFFFFFF being -1.
  const std::uint64_t limit =
      base == 16 ? 0xFFFFFFFFull : std::uint64_t(std::numeric_limits<std::int32_t>::max()) + (negative ? 1 : 0);
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    value = value * std::uint64_t(base) + std::uint64_t(digit);
    if (value > limit) return false;
  }
  const auto bits = static_cast<std::uint32_t>(value);
  number = static_cast<std::int32_t>(negative ? 0u - bits : bits);
  return true;
}

int StrToIntDef(const std::string& text, int fallback) {
  int number = 0;
  return TryStrToInt(text, number) ? number : fallback;
}

std::string WrapLongLines(const std::string& text, std::size_t width) {
  std::string out;
  std::size_t column = 0;       // characters on the current line
  std::size_t breakAt = 0;      // in out: just after the last separator on the line, or 0
  std::size_t breakColumn = 0;  // the column there
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      out += c;
      column = breakAt = 0;
      continue;
    }
    const bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    if (!continuation && column == width) {
      if (breakAt > 0 && breakAt < out.size()) {
        out.insert(out.begin() + std::ptrdiff_t(breakAt), '\n');
        column -= breakColumn;
      } else {
        out += '\n';
        column = 0;
      }
      breakAt = 0;
    }
    out += c;
    if (continuation) continue;
    ++column;
    if (c == '\\' || c == '/' || c == ' ') {
      breakAt = out.size();
      breakColumn = column;
    }
  }
  return out;
}
