// The Windows back ends that need no screen, under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <thread>

#include "core/Exception.h"
#include "os/FileSystem.h"
#include "os/Library.h"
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
  EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(Win32, DrivesAreTheLogicalDrives) {
  const auto drives = win32::CreateMountPoints()->UserMountPoints();
  EXPECT_NE(std::find(drives.begin(), drives.end(), "C:\\"), drives.end());
  for (const auto& drive : drives) EXPECT_EQ(drive.size(), 3u) << drive;
}

TEST(Win32, NullScreenWhereNoGrabberExistsYet) {
  try {
    null::CreateScreenGrabber()->Grab();
    ADD_FAILURE() << "a null screen gave a picture";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Canvas does not allow drawing");
  }
}
