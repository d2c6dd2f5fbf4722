// The os library's win32 back end and the core on it, under Wine: capture files
// never overwrite and appear only complete, the options file is read and
// written by the same code as on Linux.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "WinTestSupport.h"
#include "core/CaptureFile.h"
#include "core/Exception.h"
#include "core/Folders.h"
#include "core/IniFile.h"
#include "core/Options.h"
#include "os/FileSystem.h"

namespace fs = std::filesystem;

namespace {

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

TEST(Windows, CaptureFilesFillGapsAndNeverOverwrite) {
  TempDir dir;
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

// What a writer killed mid-capture left (its process is gone) goes at the next
// capture into the folder; a live writer's file and other hidden files stay.
TEST(Windows, LeftoversOfKilledWritersAreRemoved) {
  TempDir dir;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  char command[] = "cmd.exe /c exit";
  ASSERT_TRUE(::CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                               &process));
  ::WaitForSingleObject(process.hProcess, 10000);
  const std::string gone = std::to_string(process.dwProcessId);
  const std::string live = std::to_string(::GetCurrentProcessId());
  WriteFile(dir / (".00000004.jpg." + gone + ".123.tmp"), "half");
  WriteFile(dir / (".00000009.jpg." + live + ".5.tmp"), "in progress");
  WriteFile(dir / (".notes.txt." + gone + ".1.tmp"), "not ours");
  std::int32_t next = 0;
  const std::string picture = "picture";
  EXPECT_EQ(SaveNumberedFile(dir.Folder(), next, [&] { return Bytes(picture); }), dir / "00000000.jpg");
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  EXPECT_FALSE(fs::exists(dir / (".00000004.jpg." + gone + ".123.tmp")));
  EXPECT_TRUE(fs::exists(dir / (".00000009.jpg." + live + ".5.tmp")));
  EXPECT_TRUE(fs::exists(dir / (".notes.txt." + gone + ".1.tmp")));
}

// A destination past MAX_PATH (260 characters): captures are written, found
// taken and numbered on, as in any folder.
TEST(Windows, DestinationsPastMaxPath) {
  TempDir dir;
  std::string folder = dir.Path().string();
  while (folder.size() < 300) {
    folder += "\\" + std::string(40, 'p');
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + fs::path(folder).wstring()).c_str(), nullptr)) << folder;
  }
  const std::string destination = folder + "\\";
  const std::string picture = "picture";
  std::int32_t next = 0;
  EXPECT_EQ(SaveNumberedFile(destination, next, [&] { return Bytes(picture); }), destination + "00000000.jpg");
  next = 0;
  EXPECT_EQ(SaveNumberedFile(destination, next, [&] { return Bytes(picture); }), destination + "00000001.jpg");
  EXPECT_TRUE(os::IsExistingFile(destination + "00000000.jpg"));
  std::string read;
  EXPECT_FALSE(os::ReadWholeFile(destination + "00000001.jpg", read));
  EXPECT_EQ(read, picture);
  std::size_t entries = 0;
  EXPECT_TRUE(os::ListFolder(destination, [&](std::string_view name, int) { entries += name != "." && name != ".."; }));
  EXPECT_EQ(entries, 2u) << "a temporary file was left behind";
  for (const char* name : {"00000000.jpg", "00000001.jpg"})
    EXPECT_FALSE(os::RemoveRegularFile(destination + name)) << name;
  for (; folder.size() > dir.Path().string().size(); folder.resize(folder.rfind('\\')))
    ::RemoveDirectoryW((L"\\\\?\\" + fs::path(folder).wstring()).c_str());
}

TEST(Windows, OptionsFileReadAndWritten) {
  TempDir dir;
  const std::string exe = dir / "Vorn.exe";
  EXPECT_EQ(OptionsFilePath(exe), dir / "Vorn.ini");
  EXPECT_FALSE(OptionsFileExists(OptionsFilePath(exe)));
  StoredOptions options = ReadOptions(OptionsFilePath(exe), "C:\\Docs\\");
  EXPECT_EQ(options.destination, "C:\\Docs\\");
  EXPECT_EQ(options.quality, 45);

  // A new file has Windows' line ends.
  WriteOptions(OptionsFilePath(exe), "C:\\Capturas\\", 90);
  EXPECT_EQ(ReadFile(dir / "Vorn.ini"), "[Opcoes]\r\nDestino=C:\\Capturas\\\r\nQualidade=90\r\n");
  EXPECT_TRUE(OptionsFileExists(OptionsFilePath(exe)));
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
  TempDir dir;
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

// The folder chooser's rules on drive letters and shares, compared as Windows
// compares names.
TEST(Windows, FolderTreesStartAtTheDrive) {
  const struct {
    const char* path;
    const char* root;
  } roots[] = {{"C:\\windows", "C:\\"},
               {"c:\\", "c:\\"},
               {"\\\\server\\share\\x", "\\\\server\\share\\"},
               {"\\\\server", ""},
               {"relative", ""}};
  for (const auto& row : roots) EXPECT_EQ(os::RootPart(row.path), row.root) << row.path;
  EXPECT_TRUE(os::SameFolderName("C:\\Windows", "c:\\WINDOWS"));
  EXPECT_FALSE(os::SameFolderName("C:\\Windows", "C:\\Windows2"));
  EXPECT_EQ(DriveOf({"C:\\", "Z:\\"}, "c:\\windows\\system32"), "C:\\");
  EXPECT_EQ(DriveOf({"C:\\", "Z:\\"}, "Z:\\"), "Z:\\");
  EXPECT_EQ(DriveOf({"C:\\"}, "D:\\x"), "");

  std::size_t current = 0;
  const auto rows = FolderTree("C:\\windows", &current);
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0].path, "C:\\");
  EXPECT_EQ(rows[0].depth, 0);
  EXPECT_EQ(rows[1].path, "C:\\windows");
  EXPECT_EQ(rows[1].name, "windows");
  EXPECT_EQ(current, 1u);
  const bool system32 = std::any_of(rows.begin() + 2, rows.end(), [](const FolderEntry& row) {
    return os::SameFolderName(row.path, "C:\\windows\\system32") && row.depth == 2;
  });
  EXPECT_TRUE(system32);

  // Moving the list to the folder it shows, in other letter case, is no move.
  TempDir dir;
  fs::create_directory(dir / "Sub");
  const std::string previous = os::CurrentFolder();
  FolderList list;
  EXPECT_TRUE(list.SetDirectory(dir / "Sub"));
  std::string other = list.Directory();
  for (char& c : other) c = char(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(list.SetDirectory(other));
  EXPECT_FALSE(os::ChangeCurrentFolder(previous));
}

namespace {

std::string Utf16(const std::wstring& text, bool littleEndian) {
  std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  for (wchar_t c : text) {
    const char low = char(c & 0xFF), high = char((c >> 8) & 0xFF);
    bytes += littleEndian ? low : high;
    bytes += littleEndian ? high : low;
  }
  return bytes;
}

std::string Ansi(const std::wstring& text) {
  std::string bytes(text.size() * 2, '\0');
  bytes.resize(std::size_t(::WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), bytes.data(),
                                                 int(bytes.size()), nullptr, nullptr)));
  return bytes;
}

}  // namespace

// The options file in each encoding Notepad writes: read as Windows' own
// profile reader reads it and written back in the same encoding; text the
// ANSI code page lacks turns a file into UTF-8 with a byte order mark.
TEST(Windows, OptionsFileInEveryEncoding) {
  const std::string accented = "C:\\Capturas \xC3\xA7 \xC3\xA3\\";  // "C:\Capturas ç ã\"
  const std::wstring accentedWide = L"C:\\Capturas \u00E7 \u00E3\\";
  const std::string greek = "C:\\\xCE\x9A\xCE\xB1\xCF\x84\xCE\xB1\\";  // "C:\Κατα\"
  const std::wstring body = L"[Opcoes]\r\nDestino=" + accentedWide + L"\r\nQualidade=50\r\n";
  const std::wstring after = L"[Opcoes]\r\nDestino=" + accentedWide + L"\r\nQualidade=60\r\n";
  struct Case {
    const char* name;
    std::string file, written;
  };
  const std::string bom = "\xEF\xBB\xBF";
  const std::string utf8Body = "[Opcoes]\r\nDestino=" + accented + "\r\nQualidade=";
  const Case cases[] = {
      {"UTF-8 with BOM", bom + utf8Body + "50\r\n", bom + utf8Body + "60\r\n"},
      {"UTF-8 without BOM", utf8Body + "50\r\n", utf8Body + "60\r\n"},
      {"UTF-16LE with BOM (Notepad's Unicode)", Utf16(body, true), Utf16(after, true)},
      {"UTF-16BE with BOM (Notepad's Unicode big endian)", Utf16(body, false), Utf16(after, false)},
      {"ANSI code page (the older Windows version)", Ansi(body), Ansi(after)},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / "Vorn.ini", c.file);
    const StoredOptions options = ReadOptions(dir / "Vorn.ini", "");
    EXPECT_EQ(options.destination, accented) << c.name;
    EXPECT_EQ(options.quality, 50) << c.name;
    WriteOptions(dir / "Vorn.ini", accented, 60);
    EXPECT_EQ(ReadFile(dir / "Vorn.ini"), c.written) << c.name;
  }

  // Greek is not in the ANSI code page (Western here): a new file, and an old
  // ANSI one, become UTF-8 with a byte order mark, and read back.
  TempDir dir;
  WriteOptions(dir / "new.ini", greek, 70);
  EXPECT_EQ(ReadFile(dir / "new.ini"), bom + "[Opcoes]\r\nDestino=" + greek + "\r\nQualidade=70\r\n");
  WriteFile(dir / "old.ini", Ansi(body));
  WriteOptions(dir / "old.ini", greek, 70);
  EXPECT_EQ(ReadFile(dir / "old.ini"), bom + "[Opcoes]\r\nDestino=" + greek + "\r\nQualidade=70\r\n");
  EXPECT_EQ(ReadOptions(dir / "old.ini", "").destination, greek);
}
