#include "core/Options.h"

#include <limits>

#include "core/IniFile.h"
#include "os/FileSystem.h"
#include "text/TextHelpers.h"

namespace {
const char* const kSection = "Opcoes";
const char* const kDestination = "Destino";
const char* const kQuality = "Qualidade";
const int kDefaultQuality = 45;
}  // namespace

std::string OptionsFilePath(const std::string& executablePath) { return ChangeExtension(executablePath, "ini"); }

bool OptionsFileExists(const std::string& executablePath) {
  return os::IsExistingFile(OptionsFilePath(executablePath));
}

StoredOptions ReadOptions(const std::string& file, const std::string& defaultDestination) {
  std::string text;
  const std::error_code error = os::ReadOwnFile(file, text);
  if (error) text.clear();
  StoredOptions options{
      TIniFile::ReadText(text, kSection, kDestination, defaultDestination),
      StrToIntDef(TIniFile::ReadText(text, kSection, kQuality, std::to_string(kDefaultQuality)), kDefaultQuality), ""};
  if (os::IsRefusal(error))
    options.ignored = FormatText("Vorn: %s is not read: %s; the default options are used.",
                                 os::AbsolutePath(file).c_str(), os::ErrorText(error).c_str());
  return options;
}

void WriteOptions(const std::string& file, const std::string& destination, int quality) {
  TIniFile ini(file);
  ini.WriteStrings(kSection, {{kDestination, destination}, {kQuality, std::to_string(quality)}});
}

bool TryStrToInt(const std::string& text, int& number) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) return false;

  // Decimal numbers must fit the signed range; hexadecimal ones may use all 32
  // bits, $FFFFFFFF being -1.
  const std::uint64_t limit =
      base == 16 ? 0xFFFFFFFFull : std::uint64_t(std::numeric_limits<std::int32_t>::max()) + (negative ? 1 : 0);
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    value = value * std::uint64_t(base) + std::uint64_t(digit);
    if (value > limit) return false;
  }
  const auto bits = static_cast<std::uint32_t>(value);
  number = static_cast<std::int32_t>(negative ? 0u - bits : bits);
  return true;
}

int StrToIntDef(const std::string& text, int fallback) {
  int number = 0;
  return TryStrToInt(text, number) ? number : fallback;
}
