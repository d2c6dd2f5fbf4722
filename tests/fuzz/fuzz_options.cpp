// Fuzz target for the options file's text handling and the quality conversion.
// Input: an INI text; its first line also serves as a value to write.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/IniFile.h"
#include "core/Options.h"

namespace {

std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const int quality = StrToIntDef(text, 45);
  if (quality != 45) Check(!text.empty());
  Check(StrToIntDef(std::to_string(quality), -1) == quality);

  const std::string destino = TIniFile::ReadText(text, "Opcoes", "Destino", "<none>");
  Check(destino.size() <= 2047);

  // Writing a value (one without line breaks) reads back as written, blanks
  // around it aside, and leaves the other key as it was.
  std::string value = text.substr(0, text.find_first_of("\r\n"));
  value = value.substr(0, 3000);
  const std::string written = TIniFile::WriteText(text, "Opcoes", "Qualidade", value);
  std::string expected = TrimBlanks(value);
  if (expected.size() > 2047) expected.resize(2047);
  Check(TIniFile::ReadText(written, "Opcoes", "Qualidade", "<none>") == expected);
  Check(TIniFile::ReadText(written, "Opcoes", "Destino", "<none>") == destino);
  return 0;
}
