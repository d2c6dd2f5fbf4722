// Files and folders through the os library, its error paths included.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "TempDir.h"
#include "os/FileSystem.h"

using namespace std::string_literals;

namespace {
std::size_t Entries(const TempDir& dir) {
  return std::size_t(std::distance(std::filesystem::directory_iterator(dir.Path()), {}));
}
}  // namespace

TEST(Os, NewFileAppearsOnlyWhenCommittedAndNeverOverwrites) {
  TempDir dir;
  {
    os::NewFile abandoned(dir / "a.jpg");
    ASSERT_TRUE(abandoned.IsOpen());
    EXPECT_FALSE(abandoned.WriteAll("half", 4));
  }
  EXPECT_EQ(Entries(dir), 0u) << "an uncommitted file stays behind";

  WriteFile(dir / "taken.jpg", "theirs");
  os::NewFile file(dir / "taken.jpg");
  ASSERT_TRUE(file.IsOpen());
  ASSERT_FALSE(file.WriteAll("ours", 4));
  EXPECT_EQ(file.Commit(dir / "taken.jpg"), std::errc::file_exists);
  EXPECT_EQ(ReadFile(dir / "taken.jpg"), "theirs");
  EXPECT_FALSE(file.Commit(dir / "free.jpg"));
  EXPECT_EQ(ReadFile(dir / "free.jpg"), "ours");
}

TEST(Os, ErrorsComeBackAsErrorCodes) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  WriteFile(dir / "file", "x");
  std::string text;
  EXPECT_EQ(os::ReadWholeFile(dir / "missing", text), std::errc::no_such_file_or_directory);
  EXPECT_EQ(os::ReadWholeFile(dir / "folder", text), std::errc::is_a_directory);
  EXPECT_EQ(os::ChangeCurrentFolder(dir / "file"), std::errc::not_a_directory);
  EXPECT_EQ(os::ReplaceContents(dir / "none/Vorn.ini", "x"), std::errc::no_such_file_or_directory);
  EXPECT_EQ(os::NewFile(dir / "none/a.jpg").Error(), std::errc::no_such_file_or_directory);

  EXPECT_FALSE(os::LookUpName(dir / "file"));
  EXPECT_EQ(os::LookUpName(dir / "missing"), std::errc::no_such_file_or_directory);
  EXPECT_EQ(os::LookUpName(dir / std::string(300, 'n')), std::errc::filename_too_long);
  std::filesystem::create_symlink(dir / "missing", dir / "dangling");
  EXPECT_FALSE(os::LookUpName(dir / "dangling")) << "a dangling link is a name all the same";

  EXPECT_EQ(os::ErrorText(std::make_error_code(std::errc::no_such_file_or_directory)), "No such file or directory");
  EXPECT_TRUE(os::IsAlreadyExists(std::make_error_code(std::errc::file_exists)));

  // A path with a NUL byte would reach the system as a shorter one: refused everywhere.
  const std::string nul = dir / "file" + "\0/x"s;
  EXPECT_FALSE(os::IsExistingFile(nul));
  EXPECT_EQ(os::LookUpName(nul), std::errc::invalid_argument);
  EXPECT_EQ(os::ReadWholeFile(nul, text), std::errc::invalid_argument);
  EXPECT_EQ(os::ReplaceContents(nul, "y"), std::errc::invalid_argument);
  EXPECT_EQ(os::NewFile(nul).Error(), std::errc::invalid_argument);
  EXPECT_EQ(ReadFile(dir / "file"), "x");
}

// A file system that refuses the bytes (here: the file-size limit) and a folder
// the user may not write.
TEST(Os, FailingWritesAndReadOnlyFolders) {
  TempDir dir;
  const std::string big(5000, 'x');
  std::error_code written, replaced;
  WriteFile(dir / "Vorn.ini", "old");
  WithFileSizeLimit(1000, [&] {
    os::NewFile file(dir / "big.jpg");
    written = file.WriteAll(big.data(), big.size());
    replaced = os::ReplaceContents(dir / "Vorn.ini", big);
  });
  EXPECT_EQ(written, std::errc::file_too_large);
  EXPECT_EQ(replaced, std::errc::file_too_large);
  EXPECT_EQ(ReadFile(dir / "Vorn.ini"), "old");
  EXPECT_EQ(Entries(dir), 1u) << "nothing half-written is left";

  std::filesystem::create_directory(dir / "ro");
  ::chmod((dir / "ro").c_str(), 0555);
  const std::string ro = dir / "ro/";
  EXPECT_TRUE(AsUnprivilegedUser([&] {
    return os::NewFile(ro + "a.jpg").Error() == std::errc::permission_denied &&
           os::ReplaceContents(ro + "Vorn.ini", "x") == std::errc::permission_denied;
  }));
}

TEST(Os, Folders) {
  TempDir dir;
  std::filesystem::create_directories(dir / "a/inner");
  std::filesystem::create_directory(dir / "b");
  std::filesystem::create_directory_symlink(dir / "b", dir / "link");
  WriteFile(dir / "file", "x");
  std::vector<std::string> names;
  ASSERT_TRUE(os::ListSubfolders(dir.Path().string(), names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "link"}));
  EXPECT_FALSE(os::ListSubfolders(dir / "missing", names));

  int files = 0, others = 0;
  ASSERT_TRUE(os::ListFolder(dir.Folder(), [&](std::string_view name, int kind) {
    if (name == "file") files += kind == 1;
    if (name == "a" || name == "b") others += kind == 0;
  }));
  EXPECT_EQ(files, 1);
  EXPECT_EQ(others, 2);

  const std::string previous = os::CurrentFolder();
  EXPECT_FALSE(os::ChangeCurrentFolder(dir / "a/inner"));
  EXPECT_EQ(os::CurrentFolder(), dir / "a/inner");
  EXPECT_EQ(os::AbsolutePath("x.jpg"), dir / "a/inner/x.jpg");
  EXPECT_EQ(os::AbsolutePath("/y"), "/y");
  EXPECT_FALSE(os::ChangeCurrentFolder(previous));
}
