#include "core/IniFile.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

#include "core/Exception.h"
#include "core/FileText.h"
#include "os/FileSystem.h"
#include "os/TextEncoding.h"
#include "text/TextHelpers.h"

namespace {

constexpr std::size_t kMaxValue = 2047;
const std::string kByteOrderMark = "\xEF\xBB\xBF";

// Blanks as the Windows profile reader sees them: white space, and the DOS
// end-of-file mark ^Z that old editors left at the end.
constexpr const char* kBlanks = " \t\v\f\r\x1A";

std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// One line of the file, as it stands, and the line end it had.
struct Line {
  std::string text;
  std::string end;
  std::optional<std::string> Section() const {
    const std::string t = TrimBlanks(text);
    if (t.size() < 2 || t.front() != '[') return std::nullopt;
    const auto close = t.find(']');
    if (close == std::string::npos) return std::nullopt;
    return TrimBlanks(t.substr(1, close - 1));
  }
  bool IsKey(const std::string& key) const {
    const std::string t = TrimBlanks(text);
    if (t.empty() || t[0] == ';' || t[0] == '[') return false;
    const auto eq = t.find('=');
    return eq != std::string::npos && SameName(TrimBlanks(t.substr(0, eq)), key);
  }
  // The value as Windows reads it: blanks around it dropped, ended by a NUL
  // byte, one pair of matching quotes around it removed.
  std::string Value() const {
    std::string value = TrimBlanks(text.substr(text.find('=') + 1));
    value.resize(std::min(value.size(), value.find('\0')));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
};

struct Parsed {
  std::string bom;  // a UTF-8 byte order mark before the first line, kept as it was
  std::vector<Line> lines;
  std::string newline;  // for lines that are added: the first line's end
};

// Lines end at CR LF, LF or a CR alone (old Mac files, or CR LF files converted twice).
Parsed Parse(const std::string& text, const std::string& newline = "\n") {
  Parsed p;
  p.newline = newline;
  std::size_t start = 0;
  if (text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) {
    p.bom = kByteOrderMark;
    start = kByteOrderMark.size();
  }
  while (start < text.size()) {
    auto end = text.find_first_of("\r\n", start);
    Line line{text.substr(start, end == std::string::npos ? std::string::npos : end - start), ""};
    if (end == std::string::npos) {
      end = text.size();
    } else {
      const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
      line.end = crlf ? "\r\n" : text.substr(end, 1);
      end += line.end.size();
    }
    if (p.lines.empty() && !line.end.empty()) p.newline = line.end;
    p.lines.push_back(std::move(line));
    start = end;
  }
  return p;
}

// The lines of the first section of that name: [begin, end) after its header.
struct Range {
  std::size_t header, begin, end;
};

std::optional<Range> FindSection(const std::vector<Line>& lines, const std::string& section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto name = lines[i].Section();
    if (!name || !SameName(*name, section)) continue;
    std::size_t end = i + 1;
    while (end < lines.size() && !lines[end].Section()) ++end;
    return Range{i, i + 1, end};
  }
  return std::nullopt;
}

}  // namespace

std::string TIniFile::ReadText(const std::string& text, const std::string& section, const std::string& key,
                               const std::string& defaultValue) {
  const Parsed p = Parse(text);
  std::string result = defaultValue;
  if (const auto range = FindSection(p.lines, section)) {
    for (std::size_t i = range->begin; i < range->end; ++i)
      if (p.lines[i].IsKey(key)) {
        result = p.lines[i].Value();
        break;
      }
  }
  if (result.size() > kMaxValue) result.resize(kMaxValue);
  return result;
}

std::string TIniFile::WriteText(const std::string& text, const std::string& section, const std::string& key,
                                const std::string& value, const std::string& newline) {
  Parsed p = Parse(text, newline);
  const Line entry{key + "=" + value, p.newline};
  // A last line without a line end gets one before anything follows it.
  if (!p.lines.empty() && p.lines.back().end.empty()) p.lines.back().end = p.newline;
  if (const auto range = FindSection(p.lines, section)) {
    std::size_t insertAt = range->begin;
    bool replaced = false;
    for (std::size_t i = range->begin; i < range->end && !replaced; ++i) {
      if (p.lines[i].IsKey(key)) {
        // The key keeps its own spelling and place; only the value changes.
        const std::string& old = p.lines[i].text;
        p.lines[i].text = TrimBlanks(old.substr(0, old.find('='))) + "=" + value;
        replaced = true;
      } else if (!TrimBlanks(p.lines[i].text).empty()) {
        insertAt = i + 1;
      }
    }
    if (!replaced) p.lines.insert(p.lines.begin() + std::ptrdiff_t(insertAt), entry);
  } else {
    if (!p.lines.empty() && !TrimBlanks(p.lines.back().text).empty()) p.lines.push_back({"", p.newline});
    p.lines.push_back({"[" + section + "]", p.newline});
    p.lines.push_back(entry);
  }
  std::string out = p.bom;
  for (const auto& line : p.lines) out += line.text + line.end;
  return out;
}

std::optional<std::string> TIniFile::StoreText(std::string text, const std::string& section,
                                               const std::vector<std::pair<std::string, std::string>>& values,
                                               const std::string& newline, std::string* why) {
  // A line break or NUL in a name would split or cut its line.
  auto unusableName = [](const std::string& name) {
    return name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
  };
  if (unusableName(section)) return std::nullopt;
  for (const auto& [key, value] : values) {
    if (unusableName(key)) return std::nullopt;
    // Blanks or quotes around a value would be lost on reading; inside a pair of
    // quotes they survive. A value that still would not read back as it is (a
    // line break, a NUL byte, more than the reader takes) is refused.
    bool stored = false;
    for (const std::string& form : {value, "\"" + value + "\""}) {
      std::string written = WriteText(text, section, key, form, newline);
      if (ReadText(written, section, key, {}) == value && ReadText(written, section, key, "x") == value) {
        text = std::move(written);
        stored = true;
        break;
      }
    }
    if (!stored) {
      if (why && value.size() > kMaxValue)
        *why = FormatText("%s has %d characters, more than the %d an options file keeps", key.c_str(),
                          static_cast<int>(std::min<std::size_t>(value.size(), INT_MAX)), static_cast<int>(kMaxValue));
      else if (why && value.find_first_of("\r\n") != std::string::npos)
        *why = FormatText("%s holds a line break", key.c_str());
      else if (why && value.find('\0') != std::string::npos)
        *why = FormatText("%s holds a NUL character", key.c_str());
      return std::nullopt;
    }
  }
  return text;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  std::string bytes;
  if (os::ReadOwnFile(fileName_, bytes)) return ReadText("", section, key, defaultValue);
  return ReadText(DecodeFileText(bytes).text, section, key, defaultValue);
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  WriteStrings(section, {{key, value}});
}

void TIniFile::WriteStrings(const std::string& section,
                            const std::vector<std::pair<std::string, std::string>>& values) {
  auto fail = [&](const std::string& why = "") {
    const std::string message = FormatText("Unable to write to %s", os::AbsolutePath(fileName_).c_str());
    throw EIniFileException(why.empty() ? message : message + ": " + why);
  };
  std::string bytes;
  // A file that could not be read, or that others could have written, is not rewritten.
  const bool exists = os::IsExistingFile(fileName_);
  if (exists && os::ReadOwnFile(fileName_, bytes)) fail();
  FileText file = DecodeFileText(bytes);
  // Where text files may be in the ANSI code page (Windows), a new file, or one
  // in plain ASCII, is written in it, as the older Windows version wrote it.
  const bool ascii = std::all_of(file.text.begin(), file.text.end(), [](char c) { return (c & 0x80) == 0; });
  if (os::HasAnsiCodePage() && file.encoding == FileEncoding::Plain && ascii) file.encoding = FileEncoding::Ansi;
  // Lines added to a file without line ends end as the system's text files do.
  std::string why;
  const auto stored = StoreText(file.text, section, values, exists ? "\n" : os::TextLineEnd(), &why);
  if (!stored) fail(why);
  // The file keeps its encoding; text the ANSI code page cannot hold turns it into UTF-8 with a byte order mark.
  auto encoded = EncodeFileText(*stored, file.encoding);
  if (!encoded) encoded = EncodeFileText(*stored, FileEncoding::Utf8Bom);
  if (os::ReplaceContents(fileName_, *encoded)) fail();
}
