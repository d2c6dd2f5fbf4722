/*
 * Converts text between UTF-8, UTF-16 and the ANSI code page. Everything passes through UTF-16:
 * ToWide and FromWide call the Win32 converter once for the length and again to fill a buffer of
 * that size. They return an empty string on failure as well as for empty input, so AnsiToUtf8 and
 * Utf8ToAnsi handle empty input first and can then take an empty result as failure.
 */
#include "os/win32/Wide.h"

#include <windows.h>

#include "os/TextEncoding.h"

namespace os {

namespace {

std::wstring ToWide(UINT codePage, DWORD flags, const std::string& text) {
  if (text.empty()) return {};
  const int length = ::MultiByteToWideChar(codePage, flags, text.data(), int(text.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(std::size_t(length), L'\0');
  ::MultiByteToWideChar(codePage, flags, text.data(), int(text.size()), wide.data(), length);
  return wide;
}

std::string FromWide(UINT codePage, const std::wstring& wide, BOOL* lost) {
  if (wide.empty()) return {};
  const int length = ::WideCharToMultiByte(codePage, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, lost);
  if (length <= 0) return {};
  std::string text(std::size_t(length), '\0');
  ::WideCharToMultiByte(codePage, 0, wide.data(), int(wide.size()), text.data(), length, nullptr, lost);
  return text;
}

}  // namespace

std::wstring Wide(const std::string& utf8) { return ToWide(CP_UTF8, 0, utf8); }
// Windows accepts no "lost" flag for CP_UTF8, hence the null.
std::string Utf8(const std::wstring& wide) { return FromWide(CP_UTF8, wide, nullptr); }
std::string Utf8(const wchar_t* wide) { return wide ? Utf8(std::wstring(wide)) : std::string(); }

bool HasAnsiCodePage() { return true; }

std::optional<std::string> AnsiToUtf8(const std::string& text) {
  if (text.empty()) return text;
  const std::wstring wide = ToWide(CP_ACP, 0, text);
  if (wide.empty()) return std::nullopt;
  return Utf8(wide);
}

std::optional<std::string> Utf8ToAnsi(const std::string& text) {
  if (text.empty()) return text;
  // Malformed UTF-8 fails here instead of turning into U+FFFD.
  const std::wstring wide = ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, text);
  if (wide.empty()) return std::nullopt;
  BOOL lost = FALSE;
  // Best-fit mapping need not set lost: under code page 1252 "ā" can become "a", which only
  // converting back reveals.
  std::string ansi = FromWide(CP_ACP, wide, &lost);
  // A character the code page lacks would come back as "?" or a look-alike.
  if (lost || ansi.empty() || ToWide(CP_ACP, 0, ansi) != wide) return std::nullopt;
  return ansi;
}

const char* TextLineEnd() { return "\r\n"; }

}  // namespace os
