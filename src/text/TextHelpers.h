#pragma once

#include <string>

// Small routines on byte strings. Every test is byte-wise: a space is 0x20 only.

std::string TrimSpaces(const std::string& text);
void TrimLeadingSpaces(std::string& text);
void TrimTrailingSpaces(std::string& text);

// Replaces the extension of the last path component (everything from its last
// dot on) by "." + extension; a name without a dot gets "." + extension appended.
std::string ChangeExtension(const std::string& name, const std::string& extension);

// printf-style formatting, however long the result.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
