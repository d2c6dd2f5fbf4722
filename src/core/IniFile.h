#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// INI files in the layout of the Windows private-profile functions: "[Section]"
// lines followed by "key=value" lines, read as Windows reads them. Section and
// key names match without regard to case; the first of duplicate sections or
// keys counts; lines starting with ";" are comments. Lines end at LF, CR LF or a
// CR alone; blanks and ^Z around names and values are dropped; a value ends at
// a NUL byte, and one pair of matching quotes around it is removed. The file's
// encoding is read as FileText.h says and kept when it is written; texts are
// UTF-8 (on Linux, the file's bytes).
class TIniFile {
public:
  // Touches no file.
  explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

  // The stored value, or defaultValue when the file, section or key is missing
  // or the file cannot be read or is refused (os::ReadOwnFile); at most 2047
  // characters.
  std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;

  // Creates the file (not its folder), the section and the key as needed and
  // replaces an existing value in place, keeping every other byte as it was.
  // The file is replaced as a whole, never left half-written. Throws
  // EIniFileException("Unable to write to <full path>") when the write does not
  // take place, also for a value that would not read back as written (see
  // StoreText; the message then goes on to say which value and why).
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  // The same for several keys, all in one replacement of the file: either all
  // of them are written or none is.
  void WriteStrings(const std::string& section, const std::vector<std::pair<std::string, std::string>>& values);

  // The same on the file's text, without touching any file.
  static std::string ReadText(const std::string& text, const std::string& section, const std::string& key,
                              const std::string& defaultValue);
  // Puts value into the text as it stands, without any check. Lines added to
  // a text without line ends end with newline.
  static std::string WriteText(const std::string& text, const std::string& section, const std::string& key,
                               const std::string& value, const std::string& newline = "\n");
  // The text with every value stored so that ReadText gives it back exactly:
  // quoted where blanks or quotes around it would otherwise be lost. Nothing
  // when a value cannot be stored so (a line break or NUL byte in it, or more
  // than 2047 characters) or a name holds a line break.
  // why, when given, then says what could not be stored.
  static std::optional<std::string> StoreText(std::string text, const std::string& section,
                                              const std::vector<std::pair<std::string, std::string>>& values,
                                              const std::string& newline = "\n", std::string* why = nullptr);

private:
  std::string fileName_;
};
