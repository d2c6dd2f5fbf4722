// The Windows back ends that need no screen, under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "core/Exception.h"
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
