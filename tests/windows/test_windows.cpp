// The os library's win32 back end and the core on it, under Wine: capture files
// never overwrite and appear only complete, the options file is read and
// written by the same code as on Linux.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/CaptureFile.h"
#include "core/Exception.h"
#include "core/IniFile.h"
#include "core/Options.h"
#include "os/FileSystem.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder of the test's own, removed with everything in it.
class TempFolder {
public:
  TempFolder() {
    static int counter = 0;
    path_ = fs::temp_directory_path() /
            ("vorn-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // With a trailing backslash, as destination texts hold it.
  std::string Folder() const { return path_.string() + "\\"; }
  std::string operator/(const std::string& name) const { return Folder() + name; }
  std::size_t Entries() const { return std::size_t(std::distance(fs::directory_iterator(path_), {})); }

private:
  fs::path path_;
};

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

TEST(Windows, CaptureFilesFillGapsAndNeverOverwrite) {
  TempFolder dir;
  for (const char* name : {"00000000.jpg", "00000001.jpg", "00000003.jpg"}) WriteFile(dir / name, "old");
  std::int32_t next = 0;
  const std::string picture = "picture";
  const std::string first = SaveNumberedFile(dir.Folder(), next, [&] {
    EXPECT_FALSE(fs::exists(dir / "00000002.jpg")) << "the file shows under its name before it is complete";
    return Bytes(picture);
  });
  EXPECT_EQ(first, dir / "00000002.jpg");
  EXPECT_EQ(next, 3);
  // A name taken while the picture is encoded: the picture takes the next one.
  const std::string second = SaveNumberedFile(dir.Folder(), next, [&] {
    WriteFile(dir / "00000004.jpg", "theirs");
    return Bytes(picture);
  });
  EXPECT_EQ(second, dir / "00000005.jpg");
  EXPECT_EQ(ReadFile(dir / "00000004.jpg"), "theirs");
  EXPECT_EQ(ReadFile(second), picture);
  EXPECT_EQ(dir.Entries(), 6u) << "a temporary file was left behind";

  fs::create_directory(dir / "00000006.jpg");
  try {
    SaveNumberedFile(dir.Folder(), next, [&] { return Bytes(picture); });
    ADD_FAILURE() << "a folder of that name did not stop the capture";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind("Cannot create file \"" + dir / "00000006.jpg" + "\". ", 0), 0u) << e.Message();
  }
  EXPECT_EQ(next, 7);
}

TEST(Windows, OptionsFileReadAndWrittenAsOnLinux) {
  TempFolder dir;
  const std::string exe = dir / "Vorn.exe";
  EXPECT_EQ(OptionsFilePath(exe), dir / "Vorn.ini");
  EXPECT_FALSE(OptionsFileExists(exe));
  StoredOptions options = ReadOptions(OptionsFilePath(exe), "C:\\Docs\\");
  EXPECT_EQ(options.destination, "C:\\Docs\\");
  EXPECT_EQ(options.quality, 45);

  WriteOptions(OptionsFilePath(exe), "C:\\Capturas\\", 90);
  EXPECT_EQ(ReadFile(dir / "Vorn.ini"), "[Opcoes]\nDestino=C:\\Capturas\\\nQualidade=90\n");
  EXPECT_TRUE(OptionsFileExists(exe));
  // A file from the Windows version, CRLF and a quoted value, keeps its bytes.
  WriteFile(dir / "Vorn.ini", "\xEF\xBB\xBF[Opcoes]\r\nDestino=\" C:\\Tela\\\"\r\nQualidade=50\r\n");
  options = ReadOptions(OptionsFilePath(exe), "");
  EXPECT_EQ(options.destination, " C:\\Tela\\");
  EXPECT_EQ(options.quality, 50);
  WriteOptions(OptionsFilePath(exe), " C:\\Tela\\", 55);
  EXPECT_EQ(ReadFile(dir / "Vorn.ini"), "\xEF\xBB\xBF[Opcoes]\r\nDestino=\" C:\\Tela\\\"\r\nQualidade=55\r\n");
  EXPECT_EQ(dir.Entries(), 1u);

  // A read-only options file is refused and left as it is.
  ::SetFileAttributesA((dir / "Vorn.ini").c_str(), FILE_ATTRIBUTE_READONLY);
  try {
    WriteOptions(OptionsFilePath(exe), "C:\\Outra\\", 10);
    ADD_FAILURE() << "a read-only options file was written";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + dir / "Vorn.ini");
  }
  ::SetFileAttributesA((dir / "Vorn.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadOptions(OptionsFilePath(exe), "").quality, 55);
}

TEST(Windows, FilesAndFolders) {
  TempFolder dir;
  WriteFile(dir / "file", "x");
  fs::create_directory(dir / "sub");
  EXPECT_TRUE(os::IsExistingFile(dir / "file"));
  EXPECT_FALSE(os::IsExistingFile(dir / "sub"));
  EXPECT_TRUE(os::IsExistingFolder(dir / "sub"));
  EXPECT_EQ(os::LookUpName(dir / "missing"), std::errc::no_such_file_or_directory);
  std::string text;
  EXPECT_FALSE(os::ReadWholeFile(dir / "file", text));
  EXPECT_EQ(text, "x");
  EXPECT_TRUE(os::ReadWholeFile(dir / "missing", text));

  std::vector<std::string> names;
  ASSERT_TRUE(os::ListSubfolders(dir.Folder(), names));
  EXPECT_EQ(names, std::vector<std::string>{"sub"});

  {
    os::NewFile abandoned(dir / "a.jpg");
    ASSERT_TRUE(abandoned.IsOpen());
    EXPECT_FALSE(abandoned.WriteAll("half", 4));
  }
  EXPECT_EQ(dir.Entries(), 2u) << "an abandoned file stayed";

  const std::string previous = os::CurrentFolder();
  EXPECT_FALSE(os::ChangeCurrentFolder(dir / "sub"));
  EXPECT_EQ(os::AbsolutePath("x.jpg"), dir / "sub\\x.jpg");
  EXPECT_EQ(os::AbsolutePath("C:\\y"), "C:\\y");
  EXPECT_FALSE(os::ChangeCurrentFolder(previous));
}
