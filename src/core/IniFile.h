#pragma once

#include <string>

// INI files in the layout of the Windows private-profile functions: "[Section]"
// lines followed by "key=value" lines. Section and key names match without
// regard to case; the first of duplicate sections or keys counts; lines
// starting with ";" are comments. LF and CRLF line ends are both read.
class TIniFile {
public:
  // Touches no file.
  explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

  // The stored value, or defaultValue when the file, section or key is missing
  // or the file cannot be read; at most 2047 characters.
  std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;

  // Creates the file (not its folder), the section and the key as needed and
  // replaces an existing value in place, keeping every other line as it was.
  // The file is replaced as a whole, never left half-written. Throws
  // EIniFileException("Unable to write to <full path>") when the write does not
  // take place, also for a value holding a line break.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);

  // The same on the file's text, without touching any file.
  static std::string ReadText(const std::string& text, const std::string& section, const std::string& key,
                              const std::string& defaultValue);
  static std::string WriteText(const std::string& text, const std::string& section, const std::string& key,
                               const std::string& value);

private:
  std::string fileName_;
};
