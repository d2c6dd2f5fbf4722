#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>

#include "Bounded.h"
#include "TempDir.h"
#include "ThrownMessage.h"
#include "core/Exception.h"
#include "core/IniFile.h"
#include "core/Options.h"
#include "text/TextHelpers.h"

using namespace std::string_literals;

namespace {

// One lookup in a text. The expected value "<default>" means that nothing was found, which keeps a
// missing key apart from a key with nothing after its equals sign.
struct ReadCase {
  const char* name;
  std::string text;
  std::string section, key;
  std::string expected;
};

}  // namespace

TEST(IniFile, Reading) {
  const std::string longValue(3000, 'v');
  // The rows fix the reader's rules. Names match without regard to case, and blanks around names
  // and values are dropped. The first section of a name is the only one searched, even if a later
  // one holds the key. A value is cut at a NUL before one pair of quotes is removed: "/q/"
  // followed by NUL, z and a quote gives /q/, while the other order would leave a quote at the
  // end.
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
      {"duplicate sections: first", "[Opcoes]\nQualidade=1\n[Opcoes]\nQualidade=2\nDestino=/x/\n", "Opcoes", "Destino",
       "<default>"},
      {"key in another section", "[Outra]\nDestino=/no/\n[Opcoes]\n", "Opcoes", "Destino", "<default>"},
      {"equals in value", "[Opcoes]\nDestino=/a=b/\n", "Opcoes", "Destino", "/a=b/"},
      {"2047 characters at most", "[Opcoes]\nDestino=" + longValue + "\n", "Opcoes", "Destino",
       longValue.substr(0, 2047)},
      // Old and hand-edited files, read as the Windows profile reader reads them.
      {"double quotes removed", "[Opcoes]\nDestino=\"/a b/\"\n", "Opcoes", "Destino", "/a b/"},
      {"single quotes removed", "[Opcoes]\nDestino='/a b/'\n", "Opcoes", "Destino", "/a b/"},
      {"one pair only", "[Opcoes]\nDestino=\"\"/a/\"\"\n", "Opcoes", "Destino", "\"/a/\""},
      {"unmatched quotes kept", "[Opcoes]\nDestino=\"/a/'\n", "Opcoes", "Destino", "\"/a/'"},
      {"a lone quote kept", "[Opcoes]\nDestino=\"\n", "Opcoes", "Destino", "\""},
      {"byte order mark", "\xEF\xBB\xBF[Opcoes]\nDestino=/bom/\n", "Opcoes", "Destino", "/bom/"},
      {"CR CR LF", "[Opcoes]\r\r\nDestino=/a/\r\r\nQualidade=50\r\r\n", "Opcoes", "Destino", "/a/"},
      {"CR only", "[Opcoes]\rDestino=/mac/\rQualidade=50\r", "Opcoes", "Qualidade", "50"},
      {"^Z at the end", "[Opcoes]\nDestino=/a/\n\x1A", "Opcoes", "Destino", "/a/"},
      {"^Z after the value", "[Opcoes]\nQualidade=60\x1A", "Opcoes", "Qualidade", "60"},
      {"NUL ends the value", "[Opcoes]\nDestino=/out/x\0y/\nQualidade=5\n"s, "Opcoes", "Destino", "/out/x"},
      {"NUL before quotes", "[Opcoes]\nDestino=\"/q/\"\0z\"\n"s, "Opcoes", "Destino", "/q/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TIniFile::ReadText(c.text, c.section, c.key, "<default>"), c.expected) << c.name;

  TempDir dir;
  // A missing file, a folder and an unreadable file all give the caller's default instead of an
  // error.
  EXPECT_EQ(TIniFile(dir / "missing.ini").ReadString("Opcoes", "Destino", "d"), "d");
  std::filesystem::create_directory(dir / "folder.ini");
  EXPECT_EQ(TIniFile(dir / "folder.ini").ReadString("Opcoes", "Destino", "d"), "d");
  WriteFile(dir / "locked.ini", "[Opcoes]\nDestino=/x/\n");
  ::chmod((dir / "locked.ini").c_str(), 0);
  const std::string locked = dir / "locked.ini";
  // Mode 0 does not stop root from reading, so the check means something only as another user.
  EXPECT_TRUE(AsUnprivilegedUser([&] { return TIniFile(locked).ReadString("Opcoes", "Destino", "d") == "d"; }));
}

TEST(IniFile, WritingKeepsEverythingElse) {
  // One write into section Opcoes, with the whole text before and after it, so a change to any
  // other line fails the comparison. A new key goes before the blank line that closes its section,
  // and a new section is set off by a blank line. If the last line has no line end it gets one
  // first; otherwise the result would be Destino=/a/Qualidade=5 on one line.
  struct WriteCase {
    const char* name;
    std::string before, key, value, after;
  } cases[] = {
      {"new file", "", "Destino", "/a/", "[Opcoes]\nDestino=/a/\n"},
      {"replace in place", "; my notes\n[Outra]\nx=1\n\n[Opcoes]\nDestino=/old/\nQualidade=45\n\n[Mais]\ny=2\n",
       "Destino", "/new/", "; my notes\n[Outra]\nx=1\n\n[Opcoes]\nDestino=/new/\nQualidade=45\n\n[Mais]\ny=2\n"},
      {"add key after the section's last line", "[Opcoes]\nDestino=/a/\n\n[Mais]\ny=2\n", "Qualidade", "90",
       "[Opcoes]\nDestino=/a/\nQualidade=90\n\n[Mais]\ny=2\n"},
      {"add section", "[Outra]\nx=1\n", "Destino", "/a/", "[Outra]\nx=1\n\n[Opcoes]\nDestino=/a/\n"},
      {"empty value stays a key", "[Opcoes]\nDestino=/a/\n", "Destino", "", "[Opcoes]\nDestino=\n"},
      {"CRLF kept", "[Opcoes]\r\nDestino=/a/\r\n", "Qualidade", "5", "[Opcoes]\r\nDestino=/a/\r\nQualidade=5\r\n"},
      {"case of names kept", "[OPCOES]\ndestino=/a/\n", "Destino", "/b/", "[OPCOES]\ndestino=/b/\n"},
      {"mixed line ends kept", "[Opcoes]\nDestino=/a\r\r\nx=1\r", "Qualidade", "5",
       "[Opcoes]\nDestino=/a\r\r\nx=1\rQualidade=5\n"},
      {"CR-only file", "[Opcoes]\rDestino=/a/\r", "Destino", "/b/", "[Opcoes]\rDestino=/b/\r"},
      {"byte order mark kept", "\xEF\xBB\xBF[Opcoes]\r\nDestino=/a/\r\n", "Destino", "/b/",
       "\xEF\xBB\xBF[Opcoes]\r\nDestino=/b/\r\n"},
      {"no final line end", "[Opcoes]\nDestino=/a/", "Qualidade", "5", "[Opcoes]\nDestino=/a/\nQualidade=5\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TIniFile::WriteText(c.before, "Opcoes", c.key, c.value), c.after) << c.name;
    // Reads the expected text back, so the table itself is held to the reader's rules and a
    // written value is shown to survive the round trip.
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
  // Setting an existing key again must change its line where it stands, so Destino is still first
  // in the file below.
  ini.WriteString("Opcoes", "Destino", "/b c/");
  EXPECT_EQ(ReadFile(file), "[Opcoes]\nDestino=/b c/\nQualidade=45\n");
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);

  // Permissions stay; a symlinked file is updated at its target.
  ::chmod(file.c_str(), 0640);
  // The first save after the change of mode: if a new file takes the old one's place, it has to
  // carry 0640 over.
  ini.WriteString("Opcoes", "Qualidade", "50");
  struct stat st = {};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  const std::string link = dir / "link.ini";
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  // Renaming a new file onto the link's own path would turn the link into a regular file and leave
  // the target with the old value, so both are checked.
  TIniFile(link).WriteString("Opcoes", "Qualidade", "55");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(TIniFile(file).ReadString("Opcoes", "Qualidade", ""), "55");

  // A line break would split the line: refused, file unchanged.
  const std::string before = ReadFile(file);
  // Written as it is, this value would add a second [Opcoes] line and a Qualidade=0 line to the
  // file.
  EXPECT_EQ(ThrownMessage([&] { ini.WriteString("Opcoes", "Destino", "/a\n[Opcoes]\nQualidade=0/"); }),
            "Unable to write to " + file + ": Destino holds a line break");
  EXPECT_EQ(ReadFile(file), before);

  // No folder: not created.
  EXPECT_EQ(ThrownMessage([&] { TIniFile(dir / "none/Vorn.ini").WriteString("Opcoes", "Destino", "/a/"); }),
            "Unable to write to " + dir / "none/Vorn.ini");
  EXPECT_FALSE(std::filesystem::exists(dir / "none"));
}

// Encodings on Linux: a byte order mark decides (UTF-8, UTF-16LE, UTF-16BE) and stays;
// without one the bytes are the user's and kept as they are, UTF-8 or not.
TEST(IniFile, EncodingsKeptAsTheFileHasThem) {
  // The lengths are given because the text is full of NUL bytes, at which a string built from the
  // bare literal would stop. Eight characters of two bytes each make 16.
  const std::string utf16 = std::string("\xFF\xFE") + std::string("[\0O\0]\0\n\0D\0=\0\xE7\0\n\0", 16);
  const std::string utf16After = std::string("\xFF\xFE") + std::string("[\0O\0]\0\n\0D\0=\0\xE3\0\n\0", 16);
  // A character beyond the first plane (U+1F600) takes two units.
  const std::string utf16Be = std::string("\xFE\xFF") + std::string("\0[\0O\0]\0\n\0D\0=\0\xE7\0\n", 16);
  // U+1F600 becomes the surrogate pair D83D DE00, so the text grows from eight units to nine, 18
  // bytes.
  const std::string utf16BeAfter = std::string("\xFE\xFF") + std::string("\0[\0O\0]\0\n\0D\0=\xD8\x3D\xDE\0\0\n", 18);
  // In files with a byte order mark, values pass in and out as UTF-8: the UTF-16 unit 00E7 is read
  // as the bytes C3 A7. Without a mark the single byte E7 comes back unchanged.
  struct Case {
    const char* name;
    std::string file, read, written, writtenFile;
  };
  const Case cases[] = {
      {"UTF-16LE", utf16, "\xC3\xA7", "\xC3\xA3", utf16After},
      {"UTF-16BE (Notepad's Unicode big endian)", utf16Be, "\xC3\xA7", "\xF0\x9F\x98\x80", utf16BeAfter},
      {"UTF-8 with BOM", "\xEF\xBB\xBF[O]\nD=\xC3\xA7\n", "\xC3\xA7", "\xC3\xA3", "\xEF\xBB\xBF[O]\nD=\xC3\xA3\n"},
      {"Latin-1 bytes", "[O]\nD=\xE7\n", "\xE7", "\xE3", "[O]\nD=\xE3\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / "Vorn.ini", c.file);
    TIniFile ini(dir / "Vorn.ini");
    EXPECT_EQ(ini.ReadString("O", "D", ""), c.read) << c.name;
    ini.WriteString("O", "D", c.written);
    EXPECT_EQ(ReadFile(dir / "Vorn.ini"), c.writtenFile) << c.name;
  }
}

TEST(IniFile, ReadOnlyFileOrFolderIsRefusedAndLeftUnchanged) {
  TempDir dir;
  const std::string readOnly = dir / "ro.ini";
  WriteFile(readOnly, "[Opcoes]\nDestino=/a/\n");
  ::chmod(readOnly.c_str(), 0444);
  // Even root, who could write it, leaves a read-only options file alone.
  EXPECT_EQ(ThrownMessage([&] { TIniFile(readOnly).WriteString("Opcoes", "Destino", "/b/"); }),
            "Unable to write to " + readOnly);
  EXPECT_EQ(ReadFile(readOnly), "[Opcoes]\nDestino=/a/\n");

  // A folder the user may not write, holding the user's own options file: the
  // file itself is rewritten, as nothing can go beside it; a new file cannot be made.
  std::filesystem::create_directory(dir / "ro");
  const std::string inLocked = dir / "ro/Vorn.ini";
  WriteFile(inLocked, "; shared\n[Opcoes]\nDestino=/a-much-longer-old-value/\nQualidade=45\n");
  ::chmod(inLocked.c_str(), 0644);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(inLocked.c_str(), 65534, 65534), 0);  // the unprivileged user's
  }
  const std::string fresh = dir / "ro/new.ini";
  const std::string lockedRo = dir / "ro/readonly.ini";
  WriteFile(lockedRo, "[Opcoes]\nDestino=/a/\n");
  ::chmod(lockedRo.c_str(), 0444);
  ::chmod((dir / "ro").c_str(), 0555);
  EXPECT_TRUE(AsUnprivilegedUser([&] {
    WriteOptions(inLocked, "/b/", 90);
    return Same(ThrownMessage([&] { TIniFile(fresh).WriteString("Opcoes", "Destino", "/b/"); }),
                "Unable to write to " + fresh, "a new file") &&
           Same(ThrownMessage([&] { TIniFile(lockedRo).WriteString("Opcoes", "Destino", "/b/"); }),
                "Unable to write to " + lockedRo, "a read-only file");
  }));
  EXPECT_EQ(ReadFile(inLocked), "; shared\n[Opcoes]\nDestino=/b/\nQualidade=90\n");
  EXPECT_EQ(ReadFile(lockedRo), "[Opcoes]\nDestino=/a/\n");
  EXPECT_FALSE(std::filesystem::exists(fresh));
}

// Values that would read back otherwise are stored so that they do not, or refused.
TEST(IniFile, EverySavedValueReadsBackAsSaved) {
  // Exactly the length at which the reader cuts a value: 2047 characters can be stored, and one
  // more is refused because it would come back shortened.
  const std::string maxValue(2047, 'v');
  // Quotes are added only where the reader would otherwise change the value, by trimming outer
  // blanks or removing a pair of quotes. A value that already has quotes gets a second pair, of
  // which the reader takes off just the outer one. No quoting can save a value with a line break
  // or a NUL, so those are refused.
  const struct {
    std::string value;
    std::optional<std::string> line;  // how it stands in the file; nothing: refused
  } cases[] = {
      {"/plain/", "Destino=/plain/"},
      {"", "Destino="},
      {" /lead/", "Destino=\" /lead/\""},
      {"/trail/ ", "Destino=\"/trail/ \""},
      {"\"/quoted/\"", "Destino=\"\"/quoted/\"\""},
      {"'/single/'", "Destino=\"'/single/'\""},
      {"/tab/\t", "Destino=\"/tab/\t\""},
      {maxValue, "Destino=" + maxValue},
      {maxValue + "v", std::nullopt},
      {"/a\n[Opcoes]\nQualidade=0/", std::nullopt},
      {"/cr\r/", std::nullopt},
      {"/nul\0/"s, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto text = TIniFile::StoreText("[Opcoes]\nQualidade=5\n", "Opcoes", {{"Destino", c.value}});
    // Has to stop the test on a mismatch, because c.line is dereferenced below whenever a text
    // came back.
    ASSERT_EQ(text.has_value(), c.line.has_value()) << c.value;
    if (!text) continue;
    EXPECT_EQ(*text, "[Opcoes]\nQualidade=5\n" + *c.line + "\n") << c.value;
    EXPECT_EQ(TIniFile::ReadText(*text, "Opcoes", "Destino", "<default>"), c.value);
  }

  TempDir dir;
  const std::string file = dir / "Vorn.ini";
  WriteFile(file, "[Opcoes]\nDestino=/a/\nQualidade=45\n");
  EXPECT_EQ(ThrownMessage([&] { WriteOptions(file, std::string(3000, 'd'), 90); }),
            "Unable to write to " + file + ": Destino has 3000 characters, more than the 2047 an options file keeps");
  // The quality of 90 was valid in itself, but a refused folder keeps it out of the file too:
  // either both values are saved or neither.
  EXPECT_EQ(ReadFile(file), "[Opcoes]\nDestino=/a/\nQualidade=45\n");
}

// A FIFO (or any file that is not a regular one) in the options file's place
// neither blocks the program nor is replaced: it reads as missing and a save fails.
TEST(IniFile, FifoReadsAsMissingAndIsNotWritten) {
  TempDir dir;
  // The order matters: the second pass makes a symbolic link to the FIFO that the first pass
  // created.
  for (const std::string name : {"fifo.ini", "link.ini"}) {
    const std::string file = dir / name;
    if (name == "fifo.ini")
      ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    else
      ASSERT_EQ(::symlink((dir / "fifo.ini").c_str(), file.c_str()), 0);
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so the call
    // runs under a time bound. The path is captured by value, which gives the function a copy that
    // does not depend on this pass of the loop.
    EXPECT_EQ(Bounded(5000, [file] { return TIniFile(file).ReadString("Opcoes", "Destino", "<default>"); }),
              "<default>")
        << name;
    EXPECT_EQ(Bounded(5000, [file] { return ThrownMessage([&] { WriteOptions(file, "/b/", 50); }); }),
              "Unable to write to " + file)
        << name;
  }
  // A save that renamed a new file into place would have left a regular file here.
  struct stat st = {};
  ASSERT_EQ(::stat((dir / "fifo.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Saving puts both values into the file with one replacement: nobody ever sees
// the new folder beside the old quality.
TEST(Options, BothValuesInOneReplacement) {
  TempDir dir;
  const std::string file = dir / "Vorn.ini";
  WriteFile(file, "[Opcoes]\nDestino=/old/\nQualidade=45\n");
  // Non-blocking, so that the read loop below ends once the queued events are used up instead of
  // waiting for more.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Added after the first WriteFile and before the save, so only the save's events are seen. A
  // rename into the folder arrives as IN_MOVED_TO; IN_CLOSE_WRITE events are delivered as well but
  // not counted.
  ASSERT_GE(::inotify_add_watch(watch, dir.Path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  WriteOptions(file, "/new/", 90);
  int replacements = 0;
  // The buffer is read through inotify_event pointers and needs their alignment. Events vary in
  // size: each is a header followed by len bytes of name, so the next one starts
  // sizeof(inotify_event) + len further on.
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
    for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
      replacements += (reinterpret_cast<inotify_event*>(p)->mask & IN_MOVED_TO) != 0;
  ::close(watch);
  // Saving the two keys one after the other, each with its own rename, would give 2.
  EXPECT_EQ(replacements, 1);
  EXPECT_EQ(ReadFile(file), "[Opcoes]\nDestino=/new/\nQualidade=90\n");
}

// A save killed half-way leaves its temporary file; the next save removes it,
// and only it.
TEST(Options, StaleTemporaryFilesOfDeadWritersAreRemoved) {
  TempDir dir;
  const std::string file = dir / "Vorn.ini";
  // Gets a process id that no longer belongs to a running process: the child ends at once and is
  // reaped by waitpid, without which it would linger as a zombie that still holds the id.
  const pid_t gone = ::fork();
  // _exit leaves without running exit handlers or flushing the output buffers copied from the
  // parent, so nothing is printed twice.
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  // Only this name fits in every respect: the options file's name, the id of a dead process and a
  // number. The others each miss by one point: a living process, another file's name, a letter in
  // place of the number, or a folder instead of a file.
  const std::string dead = dir / (".Vorn.ini." + std::to_string(gone) + ".3.tmp");
  const std::string alive = dir / (".Vorn.ini." + std::to_string(::getppid()) + ".1.tmp");
  const std::string other = dir / (".Other.ini." + std::to_string(gone) + ".1.tmp");
  const std::string notOurs = dir / (".Vorn.ini." + std::to_string(gone) + ".x.tmp");
  const std::string folder = dir / (".Vorn.ini." + std::to_string(gone) + ".4.tmp");
  for (const auto& path : {dead, alive, other, notOurs}) WriteFile(path, "half");
  std::filesystem::create_directory(folder);
  WriteOptions(file, "/a/", 50);
  EXPECT_FALSE(std::filesystem::exists(dead));
  for (const auto& path : {alive, other, notOurs, folder}) EXPECT_TRUE(std::filesystem::exists(path)) << path;
  EXPECT_EQ(ReadFile(file), "[Opcoes]\nDestino=/a/\nQualidade=50\n");
}

// A save killed mid-write leaves its temporary file, which goes as soon as
// the options are read (at the next start, say), not only at the next save;
// a live writer's stays.
TEST(Options, ASaveKilledMidWriteLeavesNothingOnceTheOptionsAreRead) {
  TempDir dir;
  const std::string file = dir / "Vorn.ini";
  // Other keys a user keeps there are written again at each save: long enough
  // a file that a kill often lands while it is written.
  std::string others = "[Outros]\n";
  for (int i = 0; others.size() < (800 << 10); ++i) others += "chave" + std::to_string(i) + "=valor\n";
  WriteFile(file, "[Opcoes]\nDestino=/old/\nQualidade=50\n" + others);
  const std::string alive = dir / (".Vorn.ini." + std::to_string(::getppid()) + ".1.tmp");
  WriteFile(alive, "half");
  std::string leftover;
  for (int attempt = 0; attempt < 100 && leftover.empty(); ++attempt) {
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(::inotify_add_watch(watch, dir.Path().c_str(), IN_CREATE), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
      for (;;) try {
          WriteOptions(file, "/new/", 90);
        } catch (...) {
        }
    }
    // Killed as soon as it has made its temporary file.
    pollfd created = {watch, POLLIN, 0};
    const int made = ::poll(&created, 1, 10000);
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ::close(watch);
    ASSERT_EQ(made, 1) << "the writer made no file";
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
      if (e.path().string() != alive && e.path().filename().string().rfind(".Vorn.ini.", 0) == 0)
        leftover = e.path().string();
  }
  ASSERT_FALSE(leftover.empty()) << "no kill landed mid-write";
  const StoredOptions options = ReadOptions(file, "/default/");
  EXPECT_TRUE(options.destination == "/old/" || options.destination == "/new/") << options.destination;
  EXPECT_FALSE(std::filesystem::exists(leftover)) << leftover;
  EXPECT_TRUE(std::filesystem::exists(alive));
}

TEST(Options, QualityText) {
  // The default passed is 45, so that result means a rejected text, except in the rows that spell
  // out 45 themselves. Leading blanks are skipped, but anything left after the digits rejects the
  // whole text. Numbers out of range are rejected rather than clamped, while 150 and -5 pass,
  // since the function knows no quality limits. Hexadecimal may fill all 32 bits, so $FFFFFFFF is
  // -1 and $100000000 is too large. The lowest int is written as a subtraction because the literal
  // 2147483648 does not fit an int.
  const std::pair<std::string, int> cases[] = {
      {"45", 45},
      {"150", 150},
      {"-5", -5},
      {"", 45},
      {"abc", 45},
      {"12abc", 45},
      {"99999999999", 45},
      {"47", 47},
      {"$32", 50},
      {"0x32", 50},
      {"x32", 50},
      {"X32", 50},
      {"0X32", 50},
      {" 45", 45},
      {"  +7", 7},
      {"45 ", 45},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", 45},
      {"$FFFFFFFF", -1},
      {"$100000000", 45},
      {"$", 45},
      {"-", 45},
      {"0x", 45},
      {"$1g", 45},
      {"1e3", 45},
      {"\t9", 9},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(StrToIntDef(text, 45), expected) << '"' << text << '"';
}

TEST(Options, FileBesideTheExecutableWithDefaults) {
  TempDir dir;
  const std::string file = OptionsFilePath(dir / "Vorn");
  EXPECT_EQ(file, dir / "Vorn.ini");

  // The file does not exist yet, so the folder passed in and a quality of 45 come back.
  StoredOptions options = ReadOptions(file, "/docs/");
  EXPECT_EQ(options.destination, "/docs/");
  EXPECT_EQ(options.quality, 45);

  WriteOptions(file, "/x/", 90);
  EXPECT_EQ(ReadFile(file), "[Opcoes]\nDestino=/x/\nQualidade=90\n");
  // Destino is present with nothing after the equals sign, which counts as a stored value and does
  // not bring in the default folder. 12abc is not a number, so the quality does fall back to 45.
  WriteFile(file, "[Opcoes]\nDestino=\nQualidade=12abc\n");
  options = ReadOptions(file, "/docs/");
  EXPECT_EQ(options.destination, "");
  EXPECT_EQ(options.quality, 45);
}

// An options file that others may write, or far larger than any options file,
// is neither obeyed nor rewritten: the defaults hold and one line says why.
TEST(Options, FilesOthersCouldHaveWrittenAreIgnored) {
  TempDir dir;
  const std::string stored = "[Opcoes]\nDestino=/their/folder/\nQualidade=90\n";
  const std::string open = dir / "open/Vorn.ini", huge = dir / "huge/Vorn.ini";
  std::filesystem::create_directories(dir / "open");
  std::filesystem::create_directories(dir / "huge");
  WriteFile(open, stored);
  ASSERT_EQ(::chmod(open.c_str(), 0666), 0);
  // Valid settings followed by 2 MiB of semicolons, so the size is the only thing wrong with the
  // file.
  WriteFile(huge, stored + std::string(2 << 20, ';'));
  for (const auto& [file, reason] :
       {std::pair{open, "other users may write to it"}, std::pair{huge, "it is larger than any file of its kind"}}) {
    // The stored text names another folder and quality 90, so a single value taken from the file
    // would show in the next two checks.
    const StoredOptions options = ReadOptions(file, "/home/me/");
    EXPECT_EQ(options.destination, "/home/me/");
    EXPECT_EQ(options.quality, 45);
    EXPECT_EQ(options.ignored, "Vorn: " + file + " is not read: " + reason + "; the default options are used.");
    const std::string before = ReadFile(file);
    EXPECT_EQ(ThrownMessage([&] { WriteOptions(file, "/home/me/", 50); }), "Unable to write to " + file);
    EXPECT_EQ(ReadFile(file), before);
  }
  const std::string own = dir / "Vorn.ini";
  // The same text as in the refused files, now in a small file that only its owner may write: here
  // it is obeyed and no line is reported.
  WriteFile(own, stored);
  ::chmod(own.c_str(), 0644);
  EXPECT_EQ(ReadOptions(own, "/home/me/").destination, "/their/folder/");
  EXPECT_EQ(ReadOptions(own, "/home/me/").ignored, "");
  EXPECT_EQ(ReadOptions(dir / "missing.ini", "/home/me/").ignored, "") << "a missing file is no news";

  // One that is there but cannot be read at all is named too.
  std::filesystem::create_directory(dir / "folder.ini");
  EXPECT_EQ(ReadOptions(dir / "folder.ini", "/home/me/").ignored,
            "Vorn: " + dir / "folder.ini" + " is not read: Is a directory; the default options are used.");
  const std::string closed = dir / "closed.ini";
  WriteFile(closed, stored);
  ::chmod(closed.c_str(), 0);
  // Run as another user because root could read the file despite mode 0, and there would be no
  // error to report.
  EXPECT_TRUE(AsUnprivilegedUser([&] {
    const StoredOptions options = ReadOptions(closed, "/home/me/");
    return Same(options.destination, "/home/me/", "the destination") &&
           Same(options.ignored, "Vorn: " + closed + " is not read: Permission denied; the default options are used.",
                "the line said");
  }));
}

// The options file in use: beside the executable when it is there or can be
// made there (portable copies, the design's place); otherwise in the user's
// settings folder (an installed copy in a folder the user may not write).
TEST(Options, FileInUse) {
  TempDir dir;
  for (const char* folder : {"portable", "installed", "installed with options"})
    std::filesystem::create_directory(dir / folder);
  ::chmod((dir / "portable").c_str(), 0777);
  WriteFile(dir / "installed with options/Vorn.ini", "[Opcoes]\n");
  // An installed copy's folders are not the user's to write, whoever runs this.
  for (const char* folder : {"installed", "installed with options"}) ::chmod((dir / folder).c_str(), 0555);
  const std::string settings = dir / "config/";
  EXPECT_TRUE(AsUnprivilegedUser([&] {
    return Same(OptionsFileInUse(dir / "portable/Vorn", settings), dir / "portable/Vorn.ini", "portable") &&
           Same(OptionsFileInUse(dir / "installed with options/Vorn", settings),
                dir / "installed with options/Vorn.ini", "installed with options") &&
           Same(OptionsFileInUse(dir / "installed/Vorn", settings), settings + "vorn/Vorn.ini", "installed") &&
           Same(OptionsFileInUse(dir / "installed/Vorn", ""), dir / "installed/Vorn.ini", "no settings folder");
  }));
}
