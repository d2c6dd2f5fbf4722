#include "core/Options.h"

#include "core/FileText.h"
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

std::string OptionsFileInUse(const std::string& executablePath, const std::string& settingsFolder) {
  const std::string beside = OptionsFilePath(executablePath);
  const std::string folder = os::FolderPart(beside);
  // A lookup that fails in another way than not found also keeps the file beside the executable.
  // For /app/x.ini in a folder that takes no new files and the settings folder /cfg/, the result
  // is /cfg/vorn/x.ini.
  if (settingsFolder.empty() || os::LookUpName(beside) != std::errc::no_such_file_or_directory ||
      os::CanCreateIn(folder))
    return beside;
  return settingsFolder + "vorn" + os::FolderSeparator() + beside.substr(folder.size());
}

bool OptionsFileExists(const std::string& file) { return os::IsExistingFile(file); }

StoredOptions ReadOptions(const std::string& file, const std::string& defaultDestination) {
  // What a save killed mid-way left goes as soon as the options are read, as
  // a capture's leftovers go when their folder is read: not only at the next save.
  os::RemoveLeftoverTempFiles(file);
  std::string bytes;
  const std::error_code error = os::ReadOwnFile(file, bytes);
  if (error) bytes.clear();
  const std::string text = DecodeFileText(bytes).text;
  StoredOptions options{
      TIniFile::ReadText(text, kSection, kDestination, defaultDestination),
      StrToIntDef(TIniFile::ReadText(text, kSection, kQuality, std::to_string(kDefaultQuality)), kDefaultQuality), ""};
  // A file that is there but cannot be read (a folder, no permission) or is
  // refused is named; a missing one is the usual first start.
  if (error && error != std::errc::no_such_file_or_directory)
    options.ignored = FormatText("Vorn: %s is not read: %s; the default options are used.",
                                 os::AbsolutePath(file).c_str(), os::ErrorText(error).c_str());
  return options;
}

void WriteOptions(const std::string& file, const std::string& destination, int quality) {
  TIniFile ini(file);
  ini.WriteStrings(kSection, {{kDestination, destination}, {kQuality, std::to_string(quality)}});
}
