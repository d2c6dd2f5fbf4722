/*
 * Converts between the bytes of a text file and UTF-8 text, carrying a tag that records which
 * encoding was found. Decoding tests the byte order marks first, then UTF-8 validity, then the
 * system's code page, and otherwise passes the bytes through. UTF-16 is converted one code point
 * at a time, with U+FFFD replacing what cannot be decoded. Handing the tag from decoding back to
 * encoding restores the same mark and byte order.
 */
#include "core/FileText.h"

#include <cstdint>

#include "os/TextEncoding.h"

namespace {

const std::string kUtf8Bom = "\xEF\xBB\xBF";
const std::string kUtf16LeBom = "\xFF\xFE";
const std::string kUtf16BeBom = "\xFE\xFF";

// Expects a code point that is no surrogate; Utf16ToUtf8 replaces lone ones first. U+20AC, for
// example, takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// The next character of UTF-8 text at i, moving i past it; U+FFFD for an invalid byte.
std::uint32_t NextUtf8(const std::string& s, std::size_t& i, bool& valid) {
  // Plain char may be signed, which would spoil the shifts and comparisons below.
  const auto byte = [&](std::size_t k) { return std::uint8_t(s[k]); };
  const std::uint8_t b = byte(i);
  int length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  std::uint32_t c = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
  // Length 0 means a stray continuation byte or an impossible lead byte. Only one byte is skipped
  // on failure, so a good character right after a broken sequence is still found.
  if (length == 0 || i + std::size_t(length) > s.size()) {
    valid = false;
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < length; ++k) {
    if ((byte(i + std::size_t(k)) & 0xC0) != 0x80) {
      valid = false;
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(i + std::size_t(k)) & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode are not UTF-8.
  static const std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // C0 80, for example, decodes to 0, below the 0x80 that two bytes must reach.
  if (c < kLeast[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    valid = false;
    ++i;
    return 0xFFFD;
  }
  i += std::size_t(length);
  return c;
}

// UTF-16 with the less significant byte of each unit first (little endian), or last.
std::string Utf16ToUtf8(const std::string& bytes, std::size_t from, bool littleEndian) {
  std::string out;
  const std::size_t low = littleEndian ? 0 : 1;
  auto unit = [&](std::size_t k) {
    return std::uint32_t(std::uint8_t(bytes[k + low])) | std::uint32_t(std::uint8_t(bytes[k + 1 - low])) << 8;
  };
  // An odd byte at the end is dropped.
  for (std::size_t i = from; i + 1 < bytes.size(); i += 2) {
    std::uint32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// Adds no byte order mark; EncodeFileText puts it in front. Invalid input bytes come out as
// U+FFFD.
std::string Utf8ToUtf16(const std::string& text, bool littleEndian) {
  std::string out;
  auto put = [&](std::uint32_t u) {
    const char low = char(u & 0xFF), high = char(u >> 8);
    out += littleEndian ? low : high;
    out += littleEndian ? high : low;
  };
  bool valid = true;
  for (std::size_t i = 0; i < text.size();) {
    const std::uint32_t c = NextUtf8(text, i, valid);
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

}  // namespace

bool IsUtf8(const std::string& bytes) {
  bool valid = true;
  // Stops at the first invalid sequence; empty input counts as valid.
  for (std::size_t i = 0; i < bytes.size() && valid;) NextUtf8(bytes, i, valid);
  return valid;
}

FileText DecodeFileText(const std::string& bytes) {
  // On input shorter than the mark, compare sees fewer characters and reports a difference.
  if (bytes.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0) return {bytes.substr(kUtf8Bom.size()), FileEncoding::Utf8Bom};
  if (bytes.compare(0, kUtf16LeBom.size(), kUtf16LeBom) == 0)
    return {Utf16ToUtf8(bytes, kUtf16LeBom.size(), true), FileEncoding::Utf16Le};
  if (bytes.compare(0, kUtf16BeBom.size(), kUtf16BeBom) == 0)
    return {Utf16ToUtf8(bytes, kUtf16BeBom.size(), false), FileEncoding::Utf16Be};
  // When the conversion yields nothing, the bytes fall through to Plain unchanged.
  if (os::HasAnsiCodePage() && !IsUtf8(bytes))
    if (auto text = os::AnsiToUtf8(bytes)) return {*text, FileEncoding::Ansi};
  return {bytes, FileEncoding::Plain};
}

std::optional<std::string> EncodeFileText(const std::string& text, FileEncoding encoding) {
  switch (encoding) {
    case FileEncoding::Utf8Bom: return kUtf8Bom + text;
    case FileEncoding::Utf16Le: return kUtf16LeBom + Utf8ToUtf16(text, true);
    case FileEncoding::Utf16Be: return kUtf16BeBom + Utf8ToUtf16(text, false);
    case FileEncoding::Ansi: return os::Utf8ToAnsi(text);
    case FileEncoding::Plain: break;
  }
  return text;
}
