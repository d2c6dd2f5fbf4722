#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <optional>

#include "TempDir.h"
#include "platform/InstanceLock.h"
#include "platform/posix/Posix.h"

namespace {
// A lock that holds name, or nothing when it cannot be had.
std::unique_ptr<InstanceLock> Acquire(const std::string& name) {
  auto lock = posix::CreateInstanceLock();
  return lock->Acquire(name) ? std::move(lock) : nullptr;
}
}  // namespace

// Each test points the lock at folders of its own through XDG_RUNTIME_DIR or TMPDIR.
class InstanceLockTest : public ::testing::Test {
protected:
  void SetUp() override {
    runtime_ = dir_ / "runtime";
    ::mkdir(runtime_.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    if (tmpdir_)
      ::setenv("TMPDIR", tmpdir_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  std::optional<std::string> tmpdir_ =
      std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
  TempDir dir_;
  std::string runtime_;
};

TEST_F(InstanceLockTest, OneHolderAtATime) {
  auto first = Acquire("Vorn");
  ASSERT_TRUE(first);
  EXPECT_FALSE(Acquire("Vorn"));
  EXPECT_TRUE(Acquire("Other"));
  first.reset();
  EXPECT_TRUE(Acquire("Vorn"));
}

TEST_F(InstanceLockTest, KilledHolderReleasesTheName) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    auto lock = Acquire("Vorn");
    [[maybe_unused]] auto n = ::write(ready[1], lock ? "y" : "n", 1);
    ::pause();
    ::_exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  EXPECT_FALSE(Acquire("Vorn"));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(Acquire("Vorn"));
}

TEST_F(InstanceLockTest, UnsafeRuntimeFoldersAreRefused) {
  const std::string real = dir_ / "real";
  ::mkdir(real.c_str(), 0700);
  const std::string link = dir_ / "link";
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  ::setenv("XDG_RUNTIME_DIR", link.c_str(), 1);
  EXPECT_FALSE(Acquire("Vorn")) << "symlinked folder";

  const std::string open = dir_ / "open";
  ::mkdir(open.c_str(), 0777);
  ::chmod(open.c_str(), 0777);
  ::setenv("XDG_RUNTIME_DIR", open.c_str(), 1);
  EXPECT_FALSE(Acquire("Vorn")) << "folder others can write";

  ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  const std::string lockLink = runtime_ + "/Vorn.lock";
  ASSERT_EQ(::symlink((dir_ / "elsewhere").c_str(), lockLink.c_str()), 0);
  EXPECT_FALSE(Acquire("Vorn")) << "symlinked lock file";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere"));
}

TEST_F(InstanceLockTest, ForeignOwnedFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  const std::string foreign = dir_ / "foreign";
  ::mkdir(foreign.c_str(), 0700);
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  ::setenv("XDG_RUNTIME_DIR", foreign.c_str(), 1);
  EXPECT_FALSE(Acquire("Vorn"));

  // The fallback folder under TMPDIR, when taken by another user first.
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", dir_.Path().c_str(), 1);
  const std::string fallback = dir_ / ("vorn-" + std::to_string(::geteuid()));
  ::mkdir(fallback.c_str(), 0700);
  ASSERT_EQ(::chown(fallback.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(Acquire("Vorn"));
}

TEST_F(InstanceLockTest, FallbackFolderIsCreatedPrivate) {
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", dir_.Path().c_str(), 1);
  auto lock = Acquire("Vorn");
  ASSERT_TRUE(lock);
  struct stat st = {};
  ASSERT_EQ(::lstat((dir_ / ("vorn-" + std::to_string(::geteuid()))).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(Acquire("Vorn"));

  // A symlink planted where the fallback folder would be.
  lock.reset();
  std::filesystem::remove_all(dir_ / ("vorn-" + std::to_string(::geteuid())));
  const std::string target = dir_ / "target";
  ::mkdir(target.c_str(), 0700);
  ASSERT_EQ(::symlink(target.c_str(), (dir_ / ("vorn-" + std::to_string(::geteuid()))).c_str()), 0);
  EXPECT_FALSE(Acquire("Vorn"));
}
