#include "core/IniFile.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/Exception.h"
#include "core/FileSystem.h"
#include "text/TextHelpers.h"

namespace {

constexpr std::size_t kMaxValue = 2047;

std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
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
  std::string Value() const {
    return TrimBlanks(text.substr(text.find('=') + 1));
  }
};

struct Parsed {
  std::vector<Line> lines;
  std::string newline = "\n";  // for lines that are added: the first line's end
};

Parsed Parse(const std::string& text) {
  Parsed p;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    Line line{text.substr(start, end - start), last ? "" : "\n"};
    if (!line.text.empty() && line.text.back() == '\r') {
      line.text.pop_back();
      line.end = last ? "\r" : "\r\n";  // a carriage return alone at the very end
    }
    if (p.lines.empty() && !last) p.newline = line.end;
    p.lines.push_back(line);
    start = end + 1;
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
                                const std::string& value) {
  Parsed p = Parse(text);
  const Line entry{key + "=" + value, p.newline};
  // A last line without a whole line end gets one before anything follows it.
  if (!p.lines.empty() && p.lines.back().end.empty()) p.lines.back().end = p.newline;
  if (!p.lines.empty() && p.lines.back().end == "\r") p.lines.back().end = "\r\n";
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
  std::string out;
  for (const auto& line : p.lines) out += line.text + line.end;
  return out;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  std::string text;
  if (!vornfs::ReadWholeFile(fileName_, text)) return ReadText("", section, key, defaultValue);
  return ReadText(text, section, key, defaultValue);
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  auto fail = [&] {
    throw EIniFileException(FormatText("Unable to write to %s", vornfs::AbsolutePath(fileName_).c_str()));
  };
  // A line break in a name or value would split the line and corrupt the file.
  for (const std::string* s : {&section, &key, &value})
    if (s->find_first_of("\r\n") != std::string::npos) fail();
  std::string text;
  if (vornfs::IsExistingFile(fileName_) && !vornfs::ReadWholeFile(fileName_, text)) fail();
  if (vornfs::ReplaceFile(fileName_, WriteText(text, section, key, value)) != 0) fail();
}
