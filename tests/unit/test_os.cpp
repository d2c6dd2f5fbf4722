// Files and folders through the os library, its error paths included.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "TempDir.h"
#include "os/FileSystem.h"
#include "os/Library.h"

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
    return Same(os::NewFile(ro + "a.jpg").Error(), std::make_error_code(std::errc::permission_denied), "a new file") &&
           Same(os::ReplaceContents(ro + "Vorn.ini", "x"), std::make_error_code(std::errc::permission_denied),
                "a replaced file");
  }));
}

// The checks run as "nobody" keep none of root's groups: a file that only a
// group of root's may read does not open for them.
TEST(Os, TheUnprivilegedUserHasNoneOfRootsGroups) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root has groups to give up";
  TempDir dir;
  const std::string file = dir / "group-only";
  WriteFile(file, "x");
  const gid_t group = 4242;  // given to this process for the test
  ASSERT_EQ(::chown(file.c_str(), 0, group), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  groups.resize(static_cast<std::size_t>(std::max(::getgroups(int(groups.size()), groups.data()), 0)));
  ASSERT_EQ(::setgroups(1, &group), 0);
  EXPECT_TRUE(AsUnprivilegedUser([&] {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return Same(fd < 0 && errno == EACCES, true, "refused") && Same(::getgroups(0, nullptr), 0, "groups");
  }));
  ASSERT_EQ(::setgroups(groups.size(), groups.data()), 0);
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

// Files that decide where the user's pictures go are read only when nobody
// else could have written them. Checked as an unprivileged user ("nobody"),
// with a second uid as the neighbour; root's own files count as the system's.
TEST(Os, OwnFilesOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand files to two other users";
  constexpr uid_t kUser = 65534, kNeighbour = 65533;
  TempDir dir;
  struct Case {
    const char* name;
    uid_t owner;
    mode_t mode;
    std::error_code expected;
  };
  const std::vector<Case> cases = {
      {"own", kUser, 0644, {}},
      {"system", 0, 0644, {}},
      {"neighbours", kNeighbour, 0644, os::Refusal::foreign_owner},
      {"open to all", kUser, 0666, os::Refusal::open_to_others},
      {"open to a shared group", kUser, 0664, os::Refusal::open_to_others},
      {"system but open to all", 0, 0646, os::Refusal::open_to_others},
  };
  for (const Case& c : cases) {
    WriteFile(dir / c.name, "[Opcoes]\n");
    ASSERT_EQ(::chown((dir / c.name).c_str(), c.owner, 65534), 0);
    ASSERT_EQ(::chmod((dir / c.name).c_str(), c.mode), 0);
  }
  // Links: one the neighbour planted to the user's own file, one of the user's to the neighbour's file.
  ASSERT_EQ(::symlink((dir / "own").c_str(), (dir / "planted link").c_str()), 0);
  ASSERT_EQ(::lchown((dir / "planted link").c_str(), kNeighbour, kNeighbour), 0);
  ASSERT_EQ(::symlink((dir / "neighbours").c_str(), (dir / "own link").c_str()), 0);
  ASSERT_EQ(::lchown((dir / "own link").c_str(), kUser, 65534), 0);
  // Far larger than any options file (sparse: nothing is written).
  ::close(::open((dir / "huge").c_str(), O_CREAT | O_WRONLY, 0644));
  ASSERT_EQ(::truncate((dir / "huge").c_str(), 1 << 30), 0);
  ASSERT_EQ(::chown((dir / "huge").c_str(), kUser, 65534), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);

  EXPECT_TRUE(AsUnprivilegedUser([&] {
    bool all = true;
    std::string text;
    for (const Case& c : cases) {
      const std::error_code error = os::ReadOwnFile(dir / c.name, text);
      if (error != c.expected) ADD_FAILURE() << c.name << ": " << error.message();
      all = all && error == c.expected;
    }
    auto expect = [&](const char* name, std::error_code expected) {
      const std::error_code error = os::ReadOwnFile(dir / name, text);
      if (error != expected) ADD_FAILURE() << name << ": " << error.message();
      all = all && error == expected;
    };
    expect("planted link", os::Refusal::foreign_owner);
    expect("own link", os::Refusal::foreign_owner);
    expect("huge", os::Refusal::too_large);
    expect("fifo", os::Refusal::not_a_plain_file);
    // The same caps without the owner rule.
    all = all && os::ReadWholeFile(dir / "huge", text) == os::Refusal::too_large;
    all = all && os::ReadWholeFile(dir / "fifo", text) == os::Refusal::not_a_plain_file;
    all = all && !os::ReadWholeFile(dir / "neighbours", text) && text == "[Opcoes]\n";
    return all;
  }));
  EXPECT_EQ(os::ErrorText(os::Refusal::foreign_owner), "it belongs to another user");
}

// The replacement's temporary file is private from its first moment, and its
// name cannot be taken in advance. A neighbour watching the folder sees every
// temporary file appear (inotify) and looks at it at once.
TEST(Os, ReplacementIsPrivateAndItsNameUnguessable) {
  TempDir dir;
  const std::string ini = dir / "Vorn.ini";
  WriteFile(ini, "[Opcoes]\n");
  ::chmod(ini.c_str(), 0600);
  // The names a writer that counts would use next.
  for (int n = 0; n <= 1000; ++n)
    WriteFile(dir / (".Vorn.ini." + std::to_string(::getpid()) + "." + std::to_string(n) + ".tmp"), "planted");

  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir.Path().c_str(), IN_CREATE), 0);
  const mode_t oldMask = ::umask(0);
  std::atomic<bool> done{false};
  std::atomic<int> temporaries{0};
  std::vector<mode_t> seen;
  std::thread neighbour([&] {
    alignas(inotify_event) char buffer[4096];
    while (!done) {
      const ssize_t n = ::read(watch, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        struct stat st = {};
        if (event->len && std::string(event->name) != "Vorn.ini" && ::stat((dir / event->name).c_str(), &st) == 0) {
          seen.push_back(st.st_mode & 0777);
          ++temporaries;
        }
        at += ssize_t(sizeof(inotify_event) + event->len);
      }
    }
  });
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(os::ReplaceContents(ini, "[Opcoes]\nDestino=" + std::to_string(i) + "\n"));
  // Larger contents keep each temporary file there for longer, until the
  // neighbour has looked at some.
  const std::string large(4 << 20, ';');
  for (int i = 0; i < 200 && temporaries < 5; ++i) EXPECT_FALSE(os::ReplaceContents(ini, large));
  EXPECT_FALSE(os::ReplaceContents(ini, "[Opcoes]\nDestino=49\n"));
  done = true;
  neighbour.join();
  EXPECT_GE(temporaries.load(), 1) << "the neighbour saw no temporary file";
  ::umask(oldMask);
  ::close(watch);
  for (mode_t mode : seen) EXPECT_EQ(mode & 077, 0u) << "a temporary file was open to others: " << std::oct << mode;
  EXPECT_EQ(ReadFile(ini), "[Opcoes]\nDestino=49\n");
  struct stat st = {};
  ASSERT_EQ(::stat(ini.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A new file gets the permissions the file mode mask gives.
  const mode_t mask = ::umask(022);
  EXPECT_FALSE(os::ReplaceContents(dir / "new.ini", "x"));
  ::umask(mask);
  ASSERT_EQ(::stat((dir / "new.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A listing whose handler throws gives its folder handle back (the sanitized
// copy of this test reports a leak otherwise).
TEST(Os, ListingStoppedByAnErrorLeavesNothingOpen) {
  TempDir dir;
  WriteFile(dir / "a", "x");
  auto openFiles = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); };
  const auto before = openFiles();
  for (int i = 0; i < 3; ++i)
    EXPECT_THROW(os::ListFolder(dir.Folder(), [](std::string_view, int) { throw std::runtime_error("stop"); }),
                 std::runtime_error);
  EXPECT_EQ(openFiles(), before);
}

// Functions are found by name in a library loaded at run time; a missing
// function or library is a false answer, not a crash.
TEST(Os, LibraryFindsFunctionsByName) {
  const os::Library libc("libc.so.6");
  std::size_t (*length)(const char*) = nullptr;
  ASSERT_TRUE(libc.Find(length, "strlen"));
  EXPECT_EQ(length("vorn"), 4u);
  EXPECT_FALSE(libc.Find(length, "no_such_function_in_libc"));
  EXPECT_EQ(length, nullptr);
  const os::Library missing("libno-such-library.so.0");
  EXPECT_FALSE(missing.Find(length, "strlen"));
}
