#pragma once

// How the system writes text files without a byte order mark: Windows in its
// ANSI code page (for files of older programs), elsewhere in the user's own
// encoding, which programs take as bytes (UTF-8 in practice).
#include <optional>
#include <string>

namespace os {

// Whether text without a byte order mark that is not UTF-8 is in the ANSI
// code page (Windows).
bool HasAnsiCodePage();
// ANSI code page text to UTF-8, and back; nothing where a character has no
// form there (never where the system has no such code page: bytes stay bytes).
std::optional<std::string> AnsiToUtf8(const std::string& text);
std::optional<std::string> Utf8ToAnsi(const std::string& text);
// The line end of new text files: CR LF on Windows, LF elsewhere.
const char* TextLineEnd();

}  // namespace os
