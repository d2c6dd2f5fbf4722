// Fuzz target for the options file's text handling and the quality conversion.
// Input: an INI text; its first line also serves as a value to write.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/IniFile.h"
#include "core/Options.h"
#include "text/TextHelpers.h"

namespace {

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

  // A value (the text's first line) is either stored so that it reads back
  // exactly as it was, leaving the other key as it was, or refused.
  std::string value = text.substr(0, text.find_first_of("\r\n"));
  value = value.substr(0, 3000);
  const auto written = TIniFile::StoreText(text, "Opcoes", {{"Qualidade", value}});
  if (written) {
    Check(TIniFile::ReadText(*written, "Opcoes", "Qualidade", "<none>") == value);
    Check(TIniFile::ReadText(*written, "Opcoes", "Destino", "<none>") == destino);
  } else {
    Check(value.size() > 2047 || value.find('\0') != std::string::npos);
  }
  return 0;
}
