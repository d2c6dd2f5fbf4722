#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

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

// Each test points the lock at folders of its own through XDG_RUNTIME_DIR,
// HOME and XDG_STATE_HOME, and gives them back afterwards.
class InstanceLockTest : public ::testing::Test {
protected:
  void SetUp() override {
    runtime_ = dir_ / "runtime";
    home_ = dir_ / "home";
    ::mkdir(runtime_.c_str(), 0700);
    ::mkdir(home_.c_str(), 0700);
    for (const char* name : {"XDG_RUNTIME_DIR", "HOME", "XDG_STATE_HOME", "TMPDIR"})
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_STATE_HOME");
  }
  void TearDown() override {
    for (const char* name : {"XDG_RUNTIME_DIR", "HOME", "XDG_STATE_HOME", "TMPDIR"}) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  // The folder of the lock in the user's own home, and its file for this machine.
  std::string HomeLockFolder() const { return home_ + "/.local/state/vorn"; }
  static std::string LockFileName() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return std::string("Vorn.") + host + ".lock";
  }
  static std::string ProblemOf(const std::string& name) {
    auto lock = posix::CreateInstanceLock();
    return lock->Acquire(name) ? "acquired" : lock->Problem();
  }

  std::vector<std::pair<std::string, std::string>> saved_;
  TempDir dir_;
  std::string runtime_, home_;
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

// A runtime folder that is unset, missing, a link, open to others or someone
// else's is passed over for a private folder in the user's home.
TEST_F(InstanceLockTest, UnsafeRuntimeFoldersGiveWayToTheHome) {
  const std::string real = dir_ / "real";
  ::mkdir(real.c_str(), 0700);
  const std::string link = dir_ / "link";
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  const std::string open = dir_ / "open";
  ::mkdir(open.c_str(), 0777);
  ::chmod(open.c_str(), 0777);
  std::vector<std::string> runtimes = {link, open, dir_ / "missing", ""};
  if (::geteuid() == 0) {
    const std::string foreign = dir_ / "foreign";
    ::mkdir(foreign.c_str(), 0700);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    runtimes.push_back(foreign);
  }
  for (const std::string& runtime : runtimes) {
    SCOPED_TRACE(runtime);
    if (runtime.empty())
      ::unsetenv("XDG_RUNTIME_DIR");
    else
      ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    auto lock = Acquire("Vorn");
    ASSERT_TRUE(lock);
    EXPECT_TRUE(std::filesystem::exists(HomeLockFolder() + "/" + LockFileName()));
    EXPECT_EQ(ProblemOf("Vorn"), "") << "another holder is no problem to report";
  }
  struct stat st = {};
  ASSERT_EQ(::lstat(HomeLockFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(real + "/Vorn.lock"));
  EXPECT_FALSE(std::filesystem::exists(open + "/Vorn.lock"));

  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
  EXPECT_TRUE(Acquire("Vorn"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "state/vorn" + "/" + LockFileName()));
}

// One copy per user, whichever places a start can use: one started without
// XDG_RUNTIME_DIR (a login without the session's environment, say) meets one
// started with it, and the other way round.
TEST_F(InstanceLockTest, StartsWithAndWithoutTheRuntimeFolderExcludeEachOther) {
  for (const bool runtimeFirst : {true, false}) {
    SCOPED_TRACE(runtimeFirst ? "the runtime folder's copy first" : "the home's copy first");
    if (!runtimeFirst) ::unsetenv("XDG_RUNTIME_DIR");
    auto first = Acquire("Vorn");
    ASSERT_TRUE(first);
    if (runtimeFirst)
      ::unsetenv("XDG_RUNTIME_DIR");
    else
      ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    EXPECT_FALSE(Acquire("Vorn"));
    EXPECT_EQ(ProblemOf("Vorn"), "") << "another copy runs: nothing to report";
    first.reset();
    EXPECT_TRUE(Acquire("Vorn"));
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
}

// Another user on the machine cannot take the name first: nothing in a shared
// folder such as /tmp is used, whatever they create there.
TEST_F(InstanceLockTest, AnotherUserCannotTakeTheNameFirst) {
  ::unsetenv("XDG_RUNTIME_DIR");
  const std::string shared = dir_ / "tmp";
  ::mkdir(shared.c_str(), 01777);
  ::chmod(shared.c_str(), 01777);
  ::setenv("TMPDIR", shared.c_str(), 1);
  const std::string uid = std::to_string(::geteuid());
  ::mkdir((shared + "/vorn-" + uid).c_str(), 0700);
  WriteFile(shared + "/vorn-" + uid + "/Vorn.lock", "");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((shared + "/vorn-" + uid).c_str(), 65534, 65534), 0);  // the other user's
  }
  const auto lock = Acquire("Vorn");
  EXPECT_TRUE(lock);
  // It went to the home's own folder, and nothing was made in the shared one.
  EXPECT_TRUE(std::filesystem::exists(HomeLockFolder() + "/" + LockFileName()));
  std::vector<std::string> inShared;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(shared))
    inShared.push_back(entry.path().string());
  std::sort(inShared.begin(), inShared.end());
  EXPECT_EQ(inShared, (std::vector<std::string>{shared + "/vorn-" + uid, shared + "/vorn-" + uid + "/Vorn.lock"}));
}

// Where the lock cannot be placed safely, the start ends with a reason to show.
TEST_F(InstanceLockTest, UnusablePlacesAreReported) {
  ::unsetenv("XDG_RUNTIME_DIR");
  // A link planted where the home's folder would be.
  std::filesystem::create_directories(home_ + "/.local/state");
  const std::string target = dir_ / "target";
  ::mkdir(target.c_str(), 0700);
  ASSERT_EQ(::symlink(target.c_str(), HomeLockFolder().c_str()), 0);
  EXPECT_EQ(ProblemOf("Vorn"), "the folder for the instance lock, " + HomeLockFolder() +
                                   ", is missing, is a link, belongs to another user or is open to others");
  ::unsetenv("HOME");
  EXPECT_EQ(ProblemOf("Vorn"), "neither XDG_RUNTIME_DIR nor HOME names a private folder for the instance lock");

  // A link where the lock file belongs in a sound folder.
  ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  const std::string lockLink = runtime_ + "/Vorn.lock";
  ASSERT_EQ(::symlink((dir_ / "elsewhere").c_str(), lockLink.c_str()), 0);
  EXPECT_EQ(ProblemOf("Vorn").rfind("the instance lock " + lockLink + " cannot be used: ", 0), 0u) << ProblemOf("Vorn");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere"));
}

// A wait for the name ends when its holder lets go, or in vain at its bound
// with nothing to report; a killed holder lets go too.
TEST_F(InstanceLockTest, AWaitForTheNameEndsWhenTheHolderLetsGoOrAtItsBound) {
  for (const bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "the holder killed" : "the holder lets go");
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      auto lock = Acquire("Vorn.capture");
      [[maybe_unused]] auto n = ::write(ready[1], lock ? "y" : "n", 1);
      char word = 0;
      n = ::read(go[0], &word, 1);
      lock.reset();
      ::pause();
      ::_exit(0);
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    auto waiter = posix::CreateInstanceLock();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(waiter->AcquireWithin("Vorn.capture", 300));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(waiter->Problem(), "");
    // Let go as the next wait begins.
    std::thread release([&] {
      if (kill)
        ::kill(child, SIGKILL);
      else [[maybe_unused]]
        auto n = ::write(go[1], "g", 1);
    });
    EXPECT_TRUE(waiter->AcquireWithin("Vorn.capture", 30000));
    release.join();
    // Held now: the holder's other places too, for anyone else.
    EXPECT_FALSE(Acquire("Vorn.capture"));
    waiter->Release();
    EXPECT_TRUE(Acquire("Vorn.capture"));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  }
}
