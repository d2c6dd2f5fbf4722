#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <random>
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

// Runs check on a fresh mount of each kind that can be mounted here, inside
// the folder's trace; the test skips when none can be.
void OnEachMount(std::initializer_list<TestMount::Kind> kinds,
                 const std::function<void(TestMount::Kind, const std::string&)>& check) {
  int tried = 0;
  for (const auto kind : kinds) {
    TestMount mount(kind);
    const std::string folder = mount.Folder();
    if (folder.empty()) {
      std::cout << "not tried: " << mount.Why() << "\n";
      continue;
    }
    ++tried;
    SCOPED_TRACE(folder);
    check(kind, folder);
  }
  if (tried == 0) GTEST_SKIP() << "no such file system could be mounted here";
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

// A failed capture leaves its number to the next one: no gap that looks like a
// lost picture.
TEST(CaptureFile, MissingFolderReportsPathAndReasonAndKeepsTheNumber) {
  TempDir dir;
  std::int32_t next = 7;
  for (int attempt = 0; attempt < 2; ++attempt)
    EXPECT_EQ(ErrorOf(dir / "missing/", next),
              "Cannot create file \"" + dir / "missing/00000007.jpg" + "\". No such file or directory");
  EXPECT_EQ(next, 7);
  std::filesystem::create_directory(dir / "missing");
  EXPECT_EQ(Save(dir / "missing/", next), dir / "missing/00000007.jpg");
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
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  EXPECT_EQ(next, 0);
  EXPECT_EQ(Save(dir.Folder(), next), dir / "00000000.jpg");
}

TEST(CaptureFile, UnwritableFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir / "ro");
  std::filesystem::permissions(dir / "ro", std::filesystem::perms(0555));
  const std::string folder = dir / "ro/";
  EXPECT_TRUE(AsUnprivilegedUser([&] {
    std::int32_t next = 0;
    return Same(ErrorOf(folder, next), "Cannot create file \"" + folder + "00000000.jpg\". Permission denied",
                "the error") &&
           Same(next, 0, "the next number");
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
  for (int i = 0; i < 30; ++i)
    if (i != 15) WriteFile(CaptureFileName(dir.Folder(), i), "old");
  std::filesystem::create_directory(CaptureFileName(dir.Folder(), 31));
  std::filesystem::create_symlink(dir / "00000000.jpg", CaptureFileName(dir.Folder(), 32));
  std::filesystem::create_symlink(dir / "missing", CaptureFileName(dir.Folder(), 34));
  WriteFile(dir / "notes.txt", "x");
  WriteFile(dir / "000000099.jpg", "not a capture name: a ninth digit with a leading zero");

  std::int32_t next = 0;
  EXPECT_EQ(Save(dir.Folder(), next), dir / "00000015.jpg");
  EXPECT_EQ(Save(dir.Folder(), next), dir / "00000030.jpg");
  EXPECT_EQ(ErrorOf(dir.Folder(), next), "Cannot create file \"" + dir / "00000031.jpg" + "\". File exists");
  EXPECT_EQ(Save(dir.Folder(), next), dir / "00000033.jpg");
  EXPECT_EQ(ErrorOf(dir.Folder(), next), "Cannot create file \"" + dir / "00000034.jpg" + "\". File exists");
  EXPECT_EQ(next, 35);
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
  const auto check = [&](TestMount::Kind, const std::string& folder) {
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
  };
  OnEachMount({TestMount::Fuse, TestMount::Fat, TestMount::FuseFat}, check);
}

// What a writer killed mid-capture left (its process is gone) goes at the next
// capture into the folder, also when it appears after earlier captures: its
// hidden file, and the empty file that reserved its number. A live writer's
// files, a file with content and other hidden files stay.
TEST(CaptureFile, LeftoversOfKilledWritersAreRemoved) {
  TempDir dir;
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string gone = std::to_string(child), live = std::to_string(::getppid());
  std::int32_t next = 0;
  EXPECT_EQ(Save(dir.Folder(), next), dir / "00000000.jpg");

  WriteFile(dir / (".00000001.jpg." + gone + ".123.tmp"), "half");
  WriteFile(dir / "00000001.jpg", "");  // its reservation
  WriteFile(dir / (".00000004.jpg." + gone + ".7.tmp"), "half");
  WriteFile(dir / "00000004.jpg", "someone else's picture");
  WriteFile(dir / (".00000006.jpg." + gone + ".8.tmp"), "half");
  WriteFile(dir / (".00000006.jpg." + live + ".9.tmp"), "in progress");
  WriteFile(dir / "00000006.jpg", "");  // the live writer's reservation
  WriteFile(dir / (".00000009.jpg." + live + ".5.tmp"), "in progress");
  WriteFile(dir / (".notes.txt." + gone + ".1.tmp"), "not ours");
  EXPECT_EQ(Save(dir.Folder(), next), dir / "00000001.jpg");
  EXPECT_EQ(ReadFile(dir / "00000001.jpg"), kData);
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.insert(e.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"00000000.jpg", "00000001.jpg", "00000004.jpg", "00000006.jpg",
                                          ".00000006.jpg." + live + ".9.tmp", ".00000009.jpg." + live + ".5.tmp",
                                          ".notes.txt." + gone + ".1.tmp"}));

  // Appearing above the counter, it is gone after the next capture too.
  WriteFile(dir / (".00000003.jpg." + gone + ".3.tmp"), "half");
  WriteFile(dir / "00000003.jpg", "");
  EXPECT_EQ(Save(dir.Folder(), next), dir / "00000002.jpg");
  EXPECT_FALSE(std::filesystem::exists(dir / "00000003.jpg"));
  EXPECT_FALSE(std::filesystem::exists(dir / (".00000003.jpg." + gone + ".3.tmp")));
  EXPECT_EQ(Save(dir.Folder(), next), dir / "00000003.jpg");
}

namespace {

// The changes made in one folder, one at a time.
class FolderWatch {
public:
  explicit FolderWatch(const std::string& folder) : fd_(::inotify_init1(IN_CLOEXEC)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO);
  }
  ~FolderWatch() { ::close(fd_); }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Waits (at most 10 s) for the next change: the name it concerns and its
  // event mask (0 when none came).
  std::pair<std::string, std::uint32_t> Next() {
    if (offset_ >= length_) {
      pollfd p = {fd_, POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1) return {"", 0};
      const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
      if (n <= 0) return {"", 0};
      length_ = static_cast<std::size_t>(n);
      offset_ = 0;
    }
    inotify_event event;
    std::memcpy(&event, buffer_ + offset_, sizeof event);
    const char* name = buffer_ + offset_ + sizeof event;
    offset_ += sizeof event + event.len;
    return {event.len ? name : "", event.mask};
  }

private:
  int fd_;
  alignas(inotify_event) char buffer_[64 * 1024];
  std::size_t length_ = 0;
  std::size_t offset_ = 0;
};

}  // namespace

// FAT through FUSE has neither unnamed files, a rename that refuses to replace,
// nor hard links. Large pictures still arrive whole, and a writer killed at
// any moment of its write leaves, after the next capture, no numbered file
// that is empty or cut, and nothing hidden.
TEST(CaptureFile, KilledWritersOnFatThroughFuseLeaveOnlyWholePictures) {
  TestMount mount(TestMount::FuseFat);
  const std::string folder = mount.Folder();
  if (folder.empty()) GTEST_SKIP() << mount.Why();
  std::string picture(120000, '\0');  // not a whole number of pages: the size a copy got wrong
  std::mt19937 random(7);
  for (auto& c : picture) c = static_cast<char>(random());

  std::int32_t next = 0;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Save(folder, next, picture), CaptureFileName(folder, i));

  // The moment of each kill: the writer is killed as soon as the n-th change
  // of that kind is seen (its hidden file made, written, the number reserved,
  // the picture renamed onto it).
  struct Moment {
    const char* what;
    std::uint32_t mask;
    bool numbered;
  };
  const Moment moments[] = {{"hidden file made", IN_CREATE, false},
                            {"hidden file written", IN_MODIFY, false},
                            {"number reserved", IN_CREATE, true},
                            {"picture renamed", IN_MOVED_TO, true}};
  for (const auto& moment : moments) {
    for (int nth = 1; nth <= 3; ++nth) {
      SCOPED_TRACE(std::string(moment.what) + " #" + std::to_string(nth));
      FolderWatch watch(folder);
      const pid_t writer = ::fork();
      if (writer == 0) {
        std::int32_t own = 0;
        for (;;) Save(folder, own, picture);
      }
      int seen = 0;
      bool reached = false;
      while (!reached) {
        const auto [name, mask] = watch.Next();
        if (mask == 0) break;
        const bool numbered = !name.empty() && name[0] != '.';
        reached = (mask & moment.mask) && numbered == moment.numbered && ++seen == nth;
      }
      ::kill(writer, SIGKILL);
      ::waitpid(writer, nullptr, 0);
      ASSERT_TRUE(reached) << "the writer made no such change";

      std::int32_t own = 0;
      const std::string written = Save(folder, own, picture);
      for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename();
        if (name[0] == '.') {
          ADD_FAILURE() << "left behind: " << name;
        } else {
          EXPECT_TRUE(ReadFile(e.path()) == picture) << name << " is not the whole picture";
        }
      }
      EXPECT_TRUE(ReadFile(written) == picture);
    }
  }
}

// A disk that fills up during the write: the capture says why, leaves no file
// and no number taken, and the next one, once there is room, gets that number.
TEST(CaptureFile, FullDiskMidWriteLeavesNothingAndKeepsTheNumber) {
  const auto check = [&](TestMount::Kind kind, const std::string& folder) {
    // All but some 64 KiB taken, so that the picture's first blocks fit and
    // the disk fills up under it. The kernel's file systems say "No space left
    // on device"; fusefat says what its release says (EPERM, EISDIR, EIO), and
    // the box says what the disk said.
    int full = 0;
    {
      const int fd = ::open((folder + "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      const std::string block(4096, 'f');
      while (::write(fd, block.data(), block.size()) == ssize_t(block.size())) {
      }
      full = errno;
      if (kind != TestMount::FuseFat) {
        EXPECT_EQ(full, ENOSPC);
      }
      struct stat st = {};
      ASSERT_EQ(::fstat(fd, &st), 0);
      ASSERT_EQ(::ftruncate(fd, std::max<off_t>(0, st.st_size - 64 * 1024)), 0);
      ::close(fd);
    }
    const std::string picture(1 << 20, 'p');
    std::int32_t next = 0;
    std::string message;
    try {
      Save(folder, next, picture);
    } catch (const Exception& e) {
      message = e.Message();
    }
    const std::string said = "Cannot write file \"" + folder + "00000000.jpg\". ";
    if (kind != TestMount::FuseFat) {
      EXPECT_EQ(message, said + std::strerror(ENOSPC));
    } else {
      EXPECT_EQ(message.substr(0, said.size()), said);
      EXPECT_GT(message.size(), said.size()) << "no reason given";
    }
    EXPECT_EQ(next, 0);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().filename() != "lost+found") names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"filler"});

    ASSERT_EQ(::unlink((folder + "filler").c_str()), 0);
    EXPECT_EQ(Save(folder, next, picture), folder + "00000000.jpg");
    EXPECT_TRUE(ReadFile(folder + "00000000.jpg") == picture);
  };
  OnEachMount({TestMount::Ext4, TestMount::Fat, TestMount::FuseFat}, check);
}
