#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <iostream>
#include <set>
#include <thread>

#include "Bounded.h"
#include "TempDir.h"
#include "TestMount.h"
#include "core/CaptureFile.h"
#include "core/Exception.h"
#include "os/FileSystem.h"

namespace {

const std::string kData = "picture";

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string Save(const std::string& destination, std::int32_t& next, const std::string& data = kData) {
  return SaveNumberedFile(destination, next, [&] { return Bytes(data); });
}

std::string ErrorOf(const std::string& destination, std::int32_t& next) {
  try {
    Save(destination, next);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

}  // namespace

TEST(CaptureFile, FillsGapsThenContinuesAboveExistingFiles) {
  TempDir dir;
  for (const char* name : {"00000000.jpg", "00000001.jpg", "00000002.jpg", "00000004.jpg"})
    WriteFile(dir / name, "old");
  std::int32_t next = 0;
  EXPECT_EQ(Save(dir.Folder(), next), dir / "00000003.jpg");
  EXPECT_EQ(next, 4);
  EXPECT_EQ(Save(dir.Folder(), next), dir / "00000005.jpg");
  EXPECT_EQ(next, 6);
  EXPECT_EQ(ReadFile(dir / "00000003.jpg"), kData);
  EXPECT_EQ(ReadFile(dir / "00000004.jpg"), "old");

  // A file deleted below the counter is not reused until the counter is reset.
  std::filesystem::remove(dir / "00000001.jpg");
  EXPECT_EQ(Save(dir.Folder(), next), dir / "00000006.jpg");
  next = 0;
  EXPECT_EQ(Save(dir.Folder(), next), dir / "00000001.jpg");
}

TEST(CaptureFile, DirectoryOfThatNameFailsAndIsSkippedNextTime) {
  TempDir dir;
  std::filesystem::create_directory(dir / "00000000.jpg");
  std::int32_t next = 0;
  EXPECT_EQ(ErrorOf(dir.Folder(), next), "Cannot create file \"" + dir / "00000000.jpg" + "\". File exists");
  EXPECT_EQ(next, 1);
  EXPECT_EQ(Save(dir.Folder(), next), dir / "00000001.jpg");
}

TEST(CaptureFile, DestinationIsAPrefix) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  std::int32_t next = 0;
  // Without a trailing "/" the folder's name becomes part of the file name.
  EXPECT_EQ(Save(dir / "sub", next), dir / "sub00000000.jpg");

  // An empty destination means the current folder; messages name the full path.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  next = 0;
  EXPECT_EQ(Save("", next), "00000000.jpg");
  EXPECT_EQ(ReadFile(dir / "00000000.jpg"), kData);
  std::filesystem::create_directory(dir / "00000001.jpg");
  EXPECT_EQ(ErrorOf("", next), "Cannot create file \"" + dir / "00000001.jpg" + "\". File exists");
  std::filesystem::current_path(previous);
}

TEST(CaptureFile, MissingFolderReportsPathAndReason) {
  TempDir dir;
  std::int32_t next = 7;
  EXPECT_EQ(ErrorOf(dir / "missing/", next),
            "Cannot create file \"" + dir / "missing/00000007.jpg" + "\". No such file or directory");
  EXPECT_EQ(next, 8);
}

TEST(CaptureFile, NumbersGrowPastEightDigitsAndStopAtTheLimit) {
  TempDir dir;
  WriteFile(dir / "99999999.jpg", "old");
  std::int32_t next = 99999999;
  EXPECT_EQ(Save(dir.Folder(), next), dir / "100000000.jpg");

  next = INT_MAX - 1;
  EXPECT_EQ(Save(dir.Folder(), next), dir / "2147483646.jpg");
  EXPECT_EQ(next, INT_MAX);
  EXPECT_NE(ErrorOf(dir.Folder(), next).find("No free file number"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "2147483647.jpg"));
  EXPECT_EQ(next, INT_MAX);
}

TEST(CaptureFile, FailedWriteOrEncodeLeavesNoFile) {
  TempDir dir;
  std::int32_t next = 0;

  const std::string big(5000, 'x');
  std::string message;
  WithFileSizeLimit(1000, [&] {
    try {
      Save(dir.Folder(), next, big);
    } catch (const Exception& e) {
      message = e.Message();
    }
  });
  EXPECT_EQ(message, "Cannot write file \"" + dir / "00000000.jpg" + "\". File too large");
  EXPECT_FALSE(std::filesystem::exists(dir / "00000000.jpg"));

  EXPECT_THROW(
      SaveNumberedFile(dir.Folder(), next, []() -> std::span<const std::uint8_t> { throw Exception("JPEG error #3"); }),
      Exception);
  EXPECT_FALSE(std::filesystem::exists(dir / "00000001.jpg"));
  EXPECT_EQ(next, 2);
}

TEST(CaptureFile, UnwritableFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir / "ro");
  std::filesystem::permissions(dir / "ro", std::filesystem::perms(0555));
  const std::string folder = dir / "ro/";
  EXPECT_TRUE(AsUnprivilegedUser([&] {
    std::int32_t next = 0;
    return ErrorOf(folder, next) == "Cannot create file \"" + folder + "00000000.jpg\". Permission denied" && next == 1;
  }));
}

// Another program writing numbered files into the same folder at the same time:
// every file keeps the content of whoever created it.
TEST(CaptureFile, NeverOverwritesFilesCreatedConcurrently) {
  TempDir dir;
  std::atomic<bool> stop{false};
  std::thread other([&] {
    for (int i = 0; i < 400 && !stop; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%08d.jpg", i);
      const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) {
        [[maybe_unused]] auto n = ::write(fd, "other", 5);
        ::close(fd);
      }
    }
  });
  std::int32_t next = 0;
  std::vector<std::string> ours;
  for (int i = 0; i < 200; ++i) ours.push_back(Save(dir.Folder(), next));
  stop = true;
  other.join();
  for (const auto& name : ours) EXPECT_EQ(ReadFile(name), kData) << name;
  std::set<std::string> distinct(ours.begin(), ours.end());
  EXPECT_EQ(distinct.size(), ours.size());
}

// A picture appears under its name only once all of it is written: while it is
// being encoded the folder shows no file of that name; a name taken meanwhile
// sends the finished picture to the next free number.
TEST(CaptureFile, PictureAppearsOnlyWhenComplete) {
  TempDir dir;
  std::int32_t next = 0;
  const std::string name = SaveNumberedFile(dir.Folder(), next, [&] {
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 0);
    return Bytes(kData);
  });
  EXPECT_EQ(name, dir / "00000000.jpg");
  EXPECT_EQ(ReadFile(name), kData);

  const std::string taken = SaveNumberedFile(dir.Folder(), next, [&] {
    WriteFile(dir / "00000001.jpg", "other");
    return Bytes(kData);
  });
  EXPECT_EQ(taken, dir / "00000002.jpg");
  EXPECT_EQ(ReadFile(dir / "00000001.jpg"), "other");
  EXPECT_EQ(ReadFile(taken), kData);
  EXPECT_EQ(next, 3);
}

// A folder of many numbered files is read once instead of being probed name by
// name; the result is the same as probing: regular files and links to them are
// taken, folders and dangling links stop the capture.
TEST(CaptureFile, CrowdedFolderKeepsTheNamingRule) {
  TempDir dir;
  for (int i = 0; i < 3000; ++i)
    if (i != 1500) WriteFile(CaptureFileName(dir.Folder(), i), "old");
  std::filesystem::create_directory(CaptureFileName(dir.Folder(), 3001));
  std::filesystem::create_symlink(dir / "00000000.jpg", CaptureFileName(dir.Folder(), 3002));
  std::filesystem::create_symlink(dir / "missing", CaptureFileName(dir.Folder(), 3004));
  WriteFile(dir / "notes.txt", "x");

  std::int32_t next = 0;
  EXPECT_EQ(Save(dir.Folder(), next), dir / "00001500.jpg");
  EXPECT_EQ(Save(dir.Folder(), next), dir / "00003000.jpg");
  EXPECT_EQ(ErrorOf(dir.Folder(), next), "Cannot create file \"" + dir / "00003001.jpg" + "\". File exists");
  EXPECT_EQ(Save(dir.Folder(), next), dir / "00003003.jpg");
  EXPECT_EQ(ErrorOf(dir.Folder(), next), "Cannot create file \"" + dir / "00003004.jpg" + "\". File exists");
  EXPECT_EQ(next, 3005);
  EXPECT_EQ(ReadFile(dir / "00000001.jpg"), "old");
}

// A destination holding a NUL byte names no folder the system can be given: the
// capture fails at once, every time, instead of writing under a shorter name or
// searching through every number.
TEST(CaptureFile, NulInDestinationFailsPromptly) {
  TempDir dir;
  std::filesystem::create_directory(dir / "out");
  WriteFile(dir / "out/x", "x");
  const std::string destination = dir / "out/x" + std::string(1, '\0') + "y/";
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto message = Bounded(5000, [destination] {
      std::int32_t next = 0;
      return ErrorOf(destination, next);
    });
    ASSERT_TRUE(message.has_value()) << "capture " << attempt << " did not end";
    EXPECT_NE(message->find("Cannot create file"), std::string::npos) << *message;
    EXPECT_NE(message->find("Invalid argument"), std::string::npos) << *message;
  }
  EXPECT_EQ(ReadFile(dir / "out/x"), "x");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"), {}), 1);
}

// Where the file system has no unnamed files (FUSE, FAT), the picture is
// written under a hidden name and numbered only once complete: a writer killed
// mid-way leaves no numbered file, only a leftover, which the next capture into
// the folder removes.
TEST(CaptureFile, PicturesAppearWholeOnFileSystemsWithoutUnnamedFiles) {
  int tried = 0;
  for (const auto kind : {TestMount::Fuse, TestMount::Fat}) {
    TestMount mount(kind);
    const std::string folder = mount.Folder();
    if (folder.empty()) {
      std::cout << "not tried: " << mount.Why() << "\n";
      continue;
    }
    ++tried;
    SCOPED_TRACE(folder);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
      os::NewFile file(folder + "00000000.jpg");
      const bool wrote = file.IsOpen() && !file.WriteAll("half a pic", 10);
      [[maybe_unused]] auto n = ::write(ready[1], wrote ? "y" : "n", 1);
      ::pause();
      ::_exit(0);
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ASSERT_EQ(answer, 'y');
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind(".00000000.jpg.", 0), 0u) << names[0];

    WriteFile(folder + "00000001.jpg", "old");
    std::int32_t next = 0;
    EXPECT_EQ(Save(folder, next), folder + "00000000.jpg");
    EXPECT_EQ(Save(folder, next), folder + "00000002.jpg");
    names.clear();
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"00000000.jpg", "00000001.jpg", "00000002.jpg"}));
    EXPECT_EQ(ReadFile(folder + "00000000.jpg"), kData);
    EXPECT_EQ(ReadFile(folder + "00000001.jpg"), "old");
  }
  if (tried == 0) GTEST_SKIP() << "no such file system could be mounted here";
}

// What a writer killed mid-capture left (its process is gone) goes at the next
// capture into the folder; a live writer's file and other hidden files stay.
TEST(CaptureFile, LeftoversOfKilledWritersAreRemoved) {
  TempDir dir;
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string gone = std::to_string(child), live = std::to_string(::getpid());
  WriteFile(dir / (".00000004.jpg." + gone + ".123.tmp"), "half");
  WriteFile(dir / (".00000009.jpg." + live + ".5.tmp"), "in progress");
  WriteFile(dir / (".notes.txt." + gone + ".1.tmp"), "not ours");
  std::int32_t next = 0;
  EXPECT_EQ(Save(dir.Folder(), next), dir / "00000000.jpg");
  EXPECT_FALSE(std::filesystem::exists(dir / (".00000004.jpg." + gone + ".123.tmp")));
  EXPECT_TRUE(std::filesystem::exists(dir / (".00000009.jpg." + live + ".5.tmp")));
  EXPECT_TRUE(std::filesystem::exists(dir / (".notes.txt." + gone + ".1.tmp")));
}
