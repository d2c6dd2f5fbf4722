#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TempDir.h"
#include "core/Exception.h"
#include "core/IniFile.h"
#include "core/Options.h"

namespace {

struct ReadCase {
  const char* name;
  std::string text;
  std::string section, key;
  std::string expected;
};

std::string Message(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

}  // namespace

TEST(IniFile, Reading) {
  const std::string longValue(3000, 'v');
  const ReadCase cases[] = {
      {"value", "[Opcoes]\nDestino=/home/u/Imagens/\nQualidade=45\n", "Opcoes", "Destino", "/home/u/Imagens/"},
      {"second key", "[Opcoes]\nDestino=/a/\nQualidade=45\n", "Opcoes", "Qualidade", "45"},
      {"missing key", "[Opcoes]\nDestino=/a/\n", "Opcoes", "Qualidade", "<default>"},
      {"missing section", "[Outra]\nQualidade=10\n", "Opcoes", "Qualidade", "<default>"},
      {"empty file", "", "Opcoes", "Qualidade", "<default>"},
      {"empty value", "[Opcoes]\nDestino=\n", "Opcoes", "Destino", ""},
      {"case of names", "[OPCOES]\ndestino=/b/\n", "Opcoes", "Destino", "/b/"},
      {"blanks around", "  [ Opcoes ]  \n  Destino  =  /c d/  \n", "Opcoes", "Destino", "/c d/"},
      {"CRLF", "[Opcoes]\r\nDestino=/crlf/\r\nQualidade=50\r\n", "Opcoes", "Destino", "/crlf/"},
      {"no final newline", "[Opcoes]\nQualidade=55", "Opcoes", "Qualidade", "55"},
      {"junk lines", "garbage\n=x\n[\n[Opcoes\n[Opcoes]\nno equals\n;Destino=/comment/\nDestino=/ok/\n", "Opcoes",
       "Destino", "/ok/"},
      {"duplicate keys: first", "[Opcoes]\nDestino=/first/\nDestino=/second/\n", "Opcoes", "Destino", "/first/"},
      {"duplicate sections: first", "[Opcoes]\nQualidade=1\n[Opcoes]\nQualidade=2\nDestino=/x/\n", "Opcoes",
       "Destino", "<default>"},
      {"key in another section", "[Outra]\nDestino=/no/\n[Opcoes]\n", "Opcoes", "Destino", "<default>"},
      {"equals in value", "[Opcoes]\nDestino=/a=b/\n", "Opcoes", "Destino", "/a=b/"},
      {"2047 characters at most", "[Opcoes]\nDestino=" + longValue + "\n", "Opcoes", "Destino",
       longValue.substr(0, 2047)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TIniFile::ReadText(c.text, c.section, c.key, "<default>"), c.expected) << c.name;

  TempDir dir;
  EXPECT_EQ(TIniFile(dir / "missing.ini").ReadString("Opcoes", "Destino", "d"), "d");
  std::filesystem::create_directory(dir / "folder.ini");
  EXPECT_EQ(TIniFile(dir / "folder.ini").ReadString("Opcoes", "Destino", "d"), "d");
  WriteFile(dir / "locked.ini", "[Opcoes]\nDestino=/x/\n");
  ::chmod((dir / "locked.ini").c_str(), 0);
  const std::string locked = dir / "locked.ini";
  EXPECT_TRUE(AsUnprivilegedUser([&] { return TIniFile(locked).ReadString("Opcoes", "Destino", "d") == "d"; }));
}

TEST(IniFile, WritingKeepsEverythingElse) {
  struct WriteCase {
    const char* name;
    std::string before, key, value, after;
  } cases[] = {
      {"new file", "", "Destino", "/a/", "[Opcoes]\nDestino=/a/\n"},
      {"replace in place",
       "; my notes\n[Outra]\nx=1\n\n[Opcoes]\nDestino=/old/\nQualidade=45\n\n[Mais]\ny=2\n", "Destino", "/new/",
       "; my notes\n[Outra]\nx=1\n\n[Opcoes]\nDestino=/new/\nQualidade=45\n\n[Mais]\ny=2\n"},
      {"add key after the section's last line", "[Opcoes]\nDestino=/a/\n\n[Mais]\ny=2\n", "Qualidade", "90",
       "[Opcoes]\nDestino=/a/\nQualidade=90\n\n[Mais]\ny=2\n"},
      {"add section", "[Outra]\nx=1\n", "Destino", "/a/", "[Outra]\nx=1\n\n[Opcoes]\nDestino=/a/\n"},
      {"empty value stays a key", "[Opcoes]\nDestino=/a/\n", "Destino", "", "[Opcoes]\nDestino=\n"},
      {"CRLF kept", "[Opcoes]\r\nDestino=/a/\r\n", "Qualidade", "5", "[Opcoes]\r\nDestino=/a/\r\nQualidade=5\r\n"},
      {"case of names kept", "[OPCOES]\ndestino=/a/\n", "Destino", "/b/", "[OPCOES]\ndestino=/b/\n"},
      {"mixed line ends kept", "[Opcoes]\nDestino=/a\r\r\nx=1\r", "Qualidade", "5",
       "[Opcoes]\nDestino=/a\r\r\nx=1\r\nQualidade=5\n"},
      {"no final line end", "[Opcoes]\nDestino=/a/", "Qualidade", "5", "[Opcoes]\nDestino=/a/\nQualidade=5\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TIniFile::WriteText(c.before, "Opcoes", c.key, c.value), c.after) << c.name;
    EXPECT_EQ(TIniFile::ReadText(c.after, "Opcoes", c.key, "<default>"), c.value) << c.name;
  }
}

TEST(IniFile, WritingFiles) {
  TempDir dir;
  const std::string file = dir / "Vorn.ini";
  TIniFile ini(file);
  EXPECT_FALSE(std::filesystem::exists(file));  // creating the object touches nothing
  ini.WriteString("Opcoes", "Destino", "/a/");
  ini.WriteString("Opcoes", "Qualidade", "45");
  ini.WriteString("Opcoes", "Destino", "/b c/");
  EXPECT_EQ(ReadFile(file), "[Opcoes]\nDestino=/b c/\nQualidade=45\n");
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);

  // Permissions stay; a symlinked file is updated at its target.
  ::chmod(file.c_str(), 0640);
  ini.WriteString("Opcoes", "Qualidade", "50");
  struct stat st{};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  const std::string link = dir / "link.ini";
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  TIniFile(link).WriteString("Opcoes", "Qualidade", "55");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(TIniFile(file).ReadString("Opcoes", "Qualidade", ""), "55");

  // A line break would split the line: refused, file unchanged.
  const std::string before = ReadFile(file);
  EXPECT_EQ(Message([&] { ini.WriteString("Opcoes", "Destino", "/a\n[Opcoes]\nQualidade=0/"); }),
            "Unable to write to " + file);
  EXPECT_EQ(ReadFile(file), before);

  // No folder: not created.
  EXPECT_EQ(Message([&] { TIniFile(dir / "none/Vorn.ini").WriteString("Opcoes", "Destino", "/a/"); }),
            "Unable to write to " + dir / "none/Vorn.ini");
  EXPECT_FALSE(std::filesystem::exists(dir / "none"));
}

TEST(IniFile, ReadOnlyFileOrFolderIsRefusedAndLeftUnchanged) {
  TempDir dir;
  const std::string readOnly = dir / "ro.ini";
  WriteFile(readOnly, "[Opcoes]\nDestino=/a/\n");
  ::chmod(readOnly.c_str(), 0444);
  // Even root, who could write it, leaves a read-only options file alone.
  EXPECT_EQ(Message([&] { TIniFile(readOnly).WriteString("Opcoes", "Destino", "/b/"); }),
            "Unable to write to " + readOnly);
  EXPECT_EQ(ReadFile(readOnly), "[Opcoes]\nDestino=/a/\n");

  std::filesystem::create_directory(dir / "ro");
  const std::string inLocked = dir / "ro/Vorn.ini";
  WriteFile(inLocked, "[Opcoes]\nDestino=/a/\n");
  ::chmod(inLocked.c_str(), 0666);
  ::chmod((dir / "ro").c_str(), 0555);
  const std::string fresh = dir / "ro/new.ini";
  EXPECT_TRUE(AsUnprivilegedUser([&] {
    return Message([&] { TIniFile(inLocked).WriteString("Opcoes", "Destino", "/b/"); }) ==
               "Unable to write to " + inLocked &&
           Message([&] { TIniFile(fresh).WriteString("Opcoes", "Destino", "/b/"); }) == "Unable to write to " + fresh;
  }));
  EXPECT_EQ(ReadFile(inLocked), "[Opcoes]\nDestino=/a/\n");
  EXPECT_FALSE(std::filesystem::exists(fresh));
}

TEST(Options, QualityText) {
  const std::pair<std::string, int> cases[] = {
      {"45", 45},   {"150", 150}, {"-5", -5},      {"", 45},         {"abc", 45},    {"12abc", 45},
      {"99999999999", 45}, {"47", 47},  {"$32", 50},      {"0x32", 50},     {"x32", 50},    {"X32", 50},
      {"0X32", 50}, {" 45", 45},  {"  +7", 7},     {"45 ", 45},      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1}, {"2147483648", 45}, {"$FFFFFFFF", -1}, {"$100000000", 45},
      {"$", 45},    {"-", 45},    {"0x", 45},      {"$1g", 45},      {"1e3", 45},    {"\t9", 9},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(StrToIntDef(text, 45), expected) << '"' << text << '"';
}

TEST(Options, FileBesideTheExecutableWithDefaults) {
  TempDir dir;
  ::setenv("HOME", dir.Path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  const std::string file = OptionsFilePath(dir / "Vorn");
  EXPECT_EQ(file, dir / "Vorn.ini");

  StoredOptions options = ReadOptions(file);
  EXPECT_EQ(options.destination, dir.Folder());
  EXPECT_EQ(options.quality, 45);

  WriteOptions(file, "/x/", 90);
  EXPECT_EQ(ReadFile(file), "[Opcoes]\nDestino=/x/\nQualidade=90\n");
  WriteFile(file, "[Opcoes]\nDestino=\nQualidade=12abc\n");
  options = ReadOptions(file);
  EXPECT_EQ(options.destination, "");
  EXPECT_EQ(options.quality, 45);
}
