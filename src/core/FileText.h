#pragma once

// The text of a settings file in the encodings editors write: a byte order
// mark says UTF-8, UTF-16LE or UTF-16BE; without one, valid UTF-8 is UTF-8, and anything
// else is the system's ANSI code page where it has one (Windows: files of the
// older Windows version stay readable byte for byte), else bytes as they are
// (Linux: the user's own encoding). Text is UTF-8 inside.
#include <optional>
#include <string>

enum class FileEncoding {
  Plain,    // no byte order mark; UTF-8 or, on Linux, the user's bytes
  Ansi,     // no byte order mark; the ANSI code page (Windows)
  Utf8Bom,  // UTF-8 after EF BB BF
  Utf16Le,  // UTF-16LE after FF FE
  Utf16Be,  // UTF-16BE after FE FF
};

struct FileText {
  std::string text;
  FileEncoding encoding = FileEncoding::Plain;
};

FileText DecodeFileText(const std::string& bytes);
// The text in that encoding; nothing when a character has no form in it (the
// ANSI code page lacks most of Unicode).
std::optional<std::string> EncodeFileText(const std::string& text, FileEncoding encoding);
// Whether bytes are valid UTF-8.
bool IsUtf8(const std::string& bytes);
