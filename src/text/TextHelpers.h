#pragma once

#include <cstddef>
#include <string>

// Small routines on byte strings. Every test is byte-wise: a space is 0x20 only.

std::string TrimSpaces(const std::string& text);
void TrimLeadingSpaces(std::string& text);
void TrimTrailingSpaces(std::string& text);

// Replaces the extension of the last path component (everything from its last
// dot on) by "." + extension; a name without a dot gets "." + extension appended.
std::string ChangeExtension(const std::string& name, const std::string& extension);

// printf-style formatting, however long the result.
#if defined(__GNUC__) || defined(__clang__)
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
#else
std::string FormatText(const char* format, ...);
#endif

// A signed 32-bit integer in text: optional leading blanks, an optional sign,
// then decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X",
// up to the end of the text. Anything else gives fallback.
int StrToIntDef(const std::string& text, int fallback);
// The same reading; false (number untouched) when text is no such integer.
bool TryStrToInt(const std::string& text, int& number);

// Lines longer than width characters (UTF-8 sequences count as one) broken
// after the last folder separator or blank within the width, or at the width
// where there is none, so that long paths in message boxes can be read. Line
// breaks already there stay.
std::string WrapLongLines(const std::string& text, std::size_t width);
