#pragma once

// Texts cross the Win32 boundary as UTF-16 (the "W" calls); inside, they are
// UTF-8, as on Linux.
#include <string>

namespace os {

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring Wide(const std::string& utf8);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8(const std::wstring& wide);
std::string Utf8(const wchar_t* wide);

}  // namespace os
