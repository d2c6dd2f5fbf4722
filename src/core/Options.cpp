#include "core/Options.h"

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
