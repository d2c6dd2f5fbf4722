// The Windows back ends that need no screen, under Wine.
#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: the security headers build on it.
#include <aclapi.h>
#include <psapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Exception.h"
#include "os/FileSystem.h"
#include "os/Library.h"
#include "platform/CaptureChannel.h"
#include "platform/DocumentsFolder.h"
#include "platform/InstanceLock.h"
#include "platform/MountPoints.h"
#include "platform/ScreenGrabber.h"
#include "platform/null/Null.h"
#include "platform/win32/Win32.h"

// One holder of the name in the session; the name is free again once let go.
TEST(Win32, InstanceMutex) {
  auto first = win32::CreateInstanceLock();
  ASSERT_TRUE(first->Acquire("VornTest"));
  auto second = win32::CreateInstanceLock();
  // The name is refused to a second lock object even within the same process, and the refusal
  // leaves that object able to take another name.
  EXPECT_FALSE(second->Acquire("VornTest"));
  EXPECT_TRUE(second->Acquire("VornTestOther"));
  first->Release();
  EXPECT_TRUE(win32::CreateInstanceLock()->Acquire("VornTest"));
}

// A wait for the name ends in vain at its bound while another holds it, and
// takes it once the holder lets go or ends without letting go.
TEST(Win32, InstanceMutexWaitsForItsHolder) {
  for (const bool letGo : {true, false}) {
    SCOPED_TRACE(letGo ? "the holder lets go" : "the holder ends holding it");
    HANDLE held = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE go = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
      auto lock = win32::CreateInstanceLock();
      if (lock->AcquireWithin("VornTestTurn", 0)) ::SetEvent(held);
      ::WaitForSingleObject(go, INFINITE);
      if (letGo)
        lock->Release();
      else
        lock.release();  // the thread ends with the mutex still its own: abandoned
    });
    ASSERT_EQ(::WaitForSingleObject(held, 10000), WAIT_OBJECT_0);
    auto waiter = win32::CreateInstanceLock();
    EXPECT_FALSE(waiter->AcquireWithin("VornTestTurn", 200));
    EXPECT_EQ(waiter->Problem(), "");
    ::SetEvent(go);
    EXPECT_TRUE(waiter->AcquireWithin("VornTestTurn", 10000));
    holder.join();
    waiter->Release();
    ::CloseHandle(held);
    ::CloseHandle(go);
  }
}

// Functions are found by name in a library loaded at run time.
TEST(Win32, LibraryFindsFunctionsByName) {
  const os::Library kernel("kernel32.dll");
  DWORD(WINAPI * processId)() = nullptr;
  ASSERT_TRUE(kernel.Find(processId, "GetCurrentProcessId"));
  EXPECT_EQ(processId(), ::GetCurrentProcessId());
  EXPECT_FALSE(kernel.Find(processId, "NoSuchFunction"));
  EXPECT_FALSE(os::Library("no-such-library.dll").Find(processId, "GetCurrentProcessId"));
}

// Missing folders are made from the top down, with either separator and from
// a drive's root; a file in the way is an error, a folder there already is not.
TEST(Win32, CreateFoldersMakesWhatIsMissing) {
  char temp[MAX_PATH];
  ASSERT_NE(::GetTempPathA(MAX_PATH, temp), 0u);
  const std::string base = std::string(temp) + "vorn-folders-" + std::to_string(::GetCurrentProcessId());
  EXPECT_FALSE(os::CreateFolders(base + "\\a\\b/c\\"));
  EXPECT_TRUE(os::IsExistingFolder(base + "\\a\\b\\c"));
  EXPECT_FALSE(os::CreateFolders(base + "\\a\\b"));
  EXPECT_FALSE(os::CreateFolders(base + "/d/e"));
  EXPECT_TRUE(os::IsExistingFolder(base + "\\d\\e"));
  ::CloseHandle(::CreateFileA((base + "\\file").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  EXPECT_TRUE(os::CreateFolders(base + "\\file\\e"));
  EXPECT_FALSE(os::IsExistingFolder(base + "\\file\\e"));
  for (const char* leaf : {"\\a\\b\\c", "\\a\\b", "\\a", "\\d\\e", "\\d"}) ::RemoveDirectoryA((base + leaf).c_str());
  ::DeleteFileA((base + "\\file").c_str());
  ::RemoveDirectoryA(base.c_str());
}

TEST(Win32, PersonalFolderEndsWithABackslashAndExists) {
  const std::string folder = win32::CreateDocumentsFolder()->PersonalFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\');
  const DWORD attributes = ::GetFileAttributesA(folder.c_str());
  // Needed beside the directory check: INVALID_FILE_ATTRIBUTES has all bits set, so a missing
  // folder would pass the flag test alone.
  EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(Win32, DrivesAreTheLogicalDrives) {
  const auto drives = win32::CreateMountPoints()->UserMountPoints();
  EXPECT_NE(std::find(drives.begin(), drives.end(), "C:\\"), drives.end());
  // Each entry is a drive root such as "C:\": letter, colon and backslash, three characters.
  for (const auto& drive : drives) EXPECT_EQ(drive.size(), 3u) << drive;
}

TEST(Win32, NullScreenWhereNoGrabberExistsYet) {
  try {
    null::CreateScreenGrabber()->Grab();
    // Reached only if Grab returns; the null grabber has to throw an Exception with exactly this
    // message.
    ADD_FAILURE() << "a null screen gave a picture";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Canvas does not allow drawing");
  }
}

namespace {

using Clock = std::chrono::steady_clock;

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// This process's user, as a SID.
std::vector<unsigned char> OwnUser() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  Handle owned(token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  if (!size || !::GetTokenInformation(token, TokenUser, user.data(), size, &size)) return {};
  const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  const auto* bytes = static_cast<const unsigned char*>(sid);
  return {bytes, bytes + ::GetLengthSid(sid)};
}

// The running copy's pipe, as another program of the user finds it.
std::wstring ChannelPipe() {
  std::vector<unsigned char> user = OwnUser();
  LPWSTR text = nullptr;
  if (user.empty() || !::ConvertSidToStringSidW(user.data(), &text)) return L"";
  std::wstring sid = text;
  ::LocalFree(text);
  DWORD session = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
  return L"\\\\.\\pipe\\Vorn-" + sid + L"-" + std::to_wstring(session);
}

// A client that connects and then does what it likes.
Handle Connect() {
  const std::wstring name = ChannelPipe();
  for (const auto deadline = Clock::now() + std::chrono::seconds(10); Clock::now() < deadline;) {
    const HANDLE pipe = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return Handle(pipe);
    if (::GetLastError() != ERROR_PIPE_BUSY) return nullptr;
    ::WaitNamedPipeW(name.c_str(), 1000);
  }
  return nullptr;
}

// This process's memory in use (its working set).
std::size_t MemoryInUse() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  return ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters) ? counters.WorkingSetSize : 0;
}

std::size_t Growth(std::size_t before) {
  const std::size_t now = MemoryInUse();
  return now > before ? now - before : 0;
}

// What a flood came to: whether the other end cut it off, and how far this
// process's memory grew meanwhile (the channel's side is in it).
struct Flooded {
  bool cut = false;
  std::size_t growth = 0;
};

// Writes to the pipe without a line end, as fast as the pipe takes it (Wine 10
// keeps whatever is written, Wine 8 as much as the pipe's buffer), until the
// other end closes it or seconds pass.
Flooded Flood(HANDLE pipe, int seconds) {
  const std::string chunk(4096, 'x');
  Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Flooded flooded;
  const std::size_t before = MemoryInUse();
  std::size_t writes = 0;
  for (const auto deadline = Clock::now() + std::chrono::seconds(seconds); Clock::now() < deadline && !flooded.cut;) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    DWORD written = 0;
    if (!::WriteFile(pipe, chunk.data(), DWORD(chunk.size()), nullptr, &overlapped) &&
        ::GetLastError() != ERROR_IO_PENDING) {
      flooded.cut = true;
    } else {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (::WaitForSingleObject(event.get(), DWORD(std::max<long long>(left, 0))) != WAIT_OBJECT_0) {
        ::CancelIo(pipe);
        ::GetOverlappedResult(pipe, &overlapped, &written, TRUE);
        break;
      }
      flooded.cut = !::GetOverlappedResult(pipe, &overlapped, &written, FALSE);
    }
    // Now and then: the reading is not slowed.
    if (++writes % 256 == 0 || flooded.cut) flooded.growth = std::max(flooded.growth, Growth(before));
  }
  flooded.growth = std::max(flooded.growth, Growth(before));
  return flooded;
}

// The running copy's side, answering every request at once with a path of its count.
struct Served {
  Served() {
    error = channel->Serve([this](std::shared_ptr<CaptureRequest> request) {
      if (request->Accepted()) request->Finished(true, "C:\\" + std::to_string(++count) + ".jpg");
    });
  }
  std::unique_ptr<CaptureChannel> channel = win32::CreateCaptureChannel();
  std::atomic<int> count{0};
  std::string error;
};

// One overlapped read or write of a client's, waited for at most 10 s: the
// bytes it moved.
DWORD Transfer(HANDLE pipe, bool write, char* data, DWORD size) {
  Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();
  DWORD done = 0;
  const BOOL started =
      write ? ::WriteFile(pipe, data, size, nullptr, &overlapped) : ::ReadFile(pipe, data, size, nullptr, &overlapped);
  if (!started && ::GetLastError() != ERROR_IO_PENDING) return 0;
  if (::WaitForSingleObject(event.get(), 10000) != WAIT_OBJECT_0) {
    ::CancelIo(pipe);
    ::GetOverlappedResult(pipe, &overlapped, &done, TRUE);
    return 0;
  }
  return ::GetOverlappedResult(pipe, &overlapped, &done, FALSE) ? done : 0;
}

// What vorn.exe --capture asks, within its own bounds.
CaptureAnswer Ask() { return win32::CreateCaptureChannel()->Ask(Asked::Capture, 5000, 10000); }

}  // namespace

// Whatever other clients of the same user do, a well-behaved request is served
// within its bounds: clients that leave at once, clients that never speak,
// and one that floods the pipe without a line end, which is cut off within
// the deadline, its bytes not kept.
TEST(Win32, CaptureChannelServesEveryRequestWhateverOtherClientsDo) {
  Served served;
  ASSERT_EQ(served.error, "");
  CaptureAnswer answer = Ask();
  EXPECT_EQ(answer.kind, CaptureAnswer::Kind::Written) << answer.text;

  // One stays silent while another leaves at once.
  {
    Handle silent = Connect();
    ASSERT_TRUE(silent);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Connect()) << "no pipe to connect to";
    answer = Ask();
    EXPECT_EQ(answer.kind, CaptureAnswer::Kind::Written) << "beside clients that left: " << answer.text;
  }
  answer = Ask();
  EXPECT_EQ(answer.kind, CaptureAnswer::Kind::Written) << "after clients that left: " << answer.text;

  // Clients that never speak, six at a time, each one followed by another as
  // soon as the channel lets it go.
  std::atomic<bool> done{false};
  std::vector<std::thread> silent;
  for (int i = 0; i < 6; ++i)
    silent.emplace_back([&] {
      while (!done) {
        Handle pipe = Connect();
        char byte = 0;
        DWORD read = 0;
        OVERLAPPED overlapped{};
        Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        overlapped.hEvent = event.get();
        // Held until the channel closes it, or the test is over.
        if (pipe && (::ReadFile(pipe.get(), &byte, 1, nullptr, &overlapped) || ::GetLastError() == ERROR_IO_PENDING)) {
          while (!done && ::WaitForSingleObject(event.get(), 50) == WAIT_TIMEOUT) {
          }
          ::CancelIo(pipe.get());
          ::GetOverlappedResult(pipe.get(), &overlapped, &read, TRUE);
        }
      }
    });
  for (int i = 0; i < 3; ++i) {
    answer = Ask();
    EXPECT_EQ(answer.kind, CaptureAnswer::Kind::Written) << "beside silent clients: " << answer.text;
  }
  done = true;
  for (std::thread& client : silent) client.join();

  // A flood.
  Handle flooding = Connect();
  ASSERT_TRUE(flooding);
  Flooded flooded;
  std::thread flood([&] { flooded = Flood(flooding.get(), 15); });
  answer = Ask();
  EXPECT_EQ(answer.kind, CaptureAnswer::Kind::Written) << "beside a flood: " << answer.text;
  flood.join();
  EXPECT_TRUE(flooded.cut) << "a flood went on for 15 s";
  EXPECT_LT(flooded.growth, 16u * 1024u * 1024u) << "a request line read without a limit";
  answer = Ask();
  EXPECT_EQ(answer.kind, CaptureAnswer::Kind::Written) << "after a flood: " << answer.text;
  EXPECT_EQ(served.count, 8);
}

// A request taken knows whether its requester still waits for the outcome:
// it does while connected, and not once the requester's end has closed (it
// gave up, or was killed: the system closes it then).
TEST(Win32, ACaptureRequestKnowsWhetherItsRequesterStillWaits) {
  std::mutex mutex;
  std::vector<std::shared_ptr<CaptureRequest>> taken;
  auto channel = win32::CreateCaptureChannel();
  const auto take = [&](std::shared_ptr<CaptureRequest> request) {
    request->Accepted();
    const std::lock_guard lock(mutex);
    taken.push_back(std::move(request));
  };
  ASSERT_EQ(channel->Serve(take), "");
  Handle requester = Connect();
  ASSERT_TRUE(requester);
  char request[] = "capture\n";
  ASSERT_EQ(Transfer(requester.get(), true, request, 8), 8u);
  std::string said;
  for (char buffer[16]; said.size() < 9;) {
    const DWORD read = Transfer(requester.get(), false, buffer, sizeof buffer);
    if (read == 0) break;
    said.append(buffer, read);
  }
  ASSERT_EQ(said, "accepted\n");
  // The count-th request handed on, once it is (within 5 s).
  const auto handedOn = [&](std::size_t count) {
    for (const auto deadline = Clock::now() + std::chrono::seconds(5); Clock::now() < deadline; ::Sleep(10)) {
      const std::lock_guard lock(mutex);
      if (taken.size() >= count) return taken[count - 1];
    }
    return std::shared_ptr<CaptureRequest>();
  };
  const std::shared_ptr<CaptureRequest> waiting = handedOn(1);
  ASSERT_TRUE(waiting) << "the request was not handed on";
  EXPECT_TRUE(waiting->Waiting());
  requester.reset();
  bool gone = false;
  for (const auto deadline = Clock::now() + std::chrono::seconds(5); !gone && Clock::now() < deadline;) {
    gone = !waiting->Waiting();
    if (!gone) ::Sleep(10);
  }
  EXPECT_TRUE(gone) << "its requester's end closed, and it still waits";
  // Finished, a request waits for nobody.
  Handle other = Connect();
  ASSERT_TRUE(other);
  ASSERT_EQ(Transfer(other.get(), true, request, 8), 8u);
  const std::shared_ptr<CaptureRequest> second = handedOn(2);
  ASSERT_TRUE(second) << "the request was not handed on";
  second->Finished(true, "C:\\1.jpg");
  EXPECT_FALSE(second->Waiting());
}

// The pipe admits this user alone: its DACL, read back, allows this user and
// nobody else, and inherits nothing.
TEST(Win32, CaptureChannelPipeIsTheUsersOnly) {
  Served served;
  ASSERT_EQ(served.error, "");
  Handle pipe = Connect();
  ASSERT_TRUE(pipe);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetSecurityInfo(pipe.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor),
            DWORD(ERROR_SUCCESS));
  std::unique_ptr<void, decltype(&::LocalFree)> owned(descriptor, &::LocalFree);
  ASSERT_NE(dacl, nullptr) << "no DACL: everyone may open the pipe";
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "the DACL takes entries from its parent";
  ASSERT_EQ(dacl->AceCount, 1);
  void* entry = nullptr;
  ASSERT_TRUE(::GetAce(dacl, 0, &entry));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  std::vector<unsigned char> user = OwnUser();
  ASSERT_FALSE(user.empty());
  EXPECT_TRUE(::EqualSid(&allowed->SidStart, user.data())) << "the pipe admits another account";
}
