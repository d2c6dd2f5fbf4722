#include <windows.h>
// windows.h first: the shell's headers build on it.
#include <shellapi.h>
#include <shlobj.h>

#include <cwchar>
#include <iterator>

#include "os/FileSystem.h"
#include "os/win32/Wide.h"
#include "platform/CaptureSignal.h"
#include "platform/DocumentOpener.h"
#include "platform/DocumentsFolder.h"
#include "platform/InstanceLock.h"
#include "platform/MountPoints.h"
#include "platform/win32/Win32.h"

#include <system_error>

namespace {

// For Acquire the mutex is a marker only: never waited on, never released;
// the name is taken while a handle to it is open. AcquireWithin owns it, and
// waits for its owner to let it go.
class MutexInstanceLock : public InstanceLock {
public:
  ~MutexInstanceLock() override { Release(); }
  bool Acquire(const std::string& name) override {
    if (!Open(name)) return false;
    if (const DWORD error = ::GetLastError(); error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
      Release();
      return false;
    }
    return true;
  }
  bool AcquireWithin(const std::string& name, int waitMs) override {
    if (!Open(name)) return false;
    // An owner that ended without letting go leaves the mutex abandoned: ours now.
    const DWORD waited = ::WaitForSingleObject(mutex_, DWORD(waitMs < 0 ? 0 : waitMs));
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
      if (waited == WAIT_FAILED)
        problem_ = "the mutex " + name +
                   " cannot be waited for: " + os::ErrorText({int(::GetLastError()), std::system_category()});
      Release();
      return false;
    }
    owned_ = true;
    return true;
  }
  std::string Problem() const override { return problem_; }
  void Release() override {
    if (owned_) ::ReleaseMutex(mutex_);
    if (mutex_) ::CloseHandle(mutex_);
    mutex_ = nullptr;
    owned_ = false;
  }

private:
  // The mutex of that name, made when there is none; false when it cannot
  // be had. GetLastError() then says whether it was there.
  bool Open(const std::string& name) {
    Release();
    problem_.clear();
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, os::Wide(name).c_str());
    const DWORD error = ::GetLastError();
    if (!mutex) {
      // Denied: a mutex of that name that another account made.
      if (error != ERROR_ACCESS_DENIED)
        problem_ = "the instance mutex cannot be made: " + os::ErrorText({int(error), std::system_category()});
      return false;
    }
    mutex_ = mutex;
    ::SetLastError(error);
    return true;
  }

  HANDLE mutex_ = nullptr;
  bool owned_ = false;
  std::string problem_;
};

void PressScrollLock() {
  ::keybd_event(VK_SCROLL, 0, KEYEVENTF_EXTENDEDKEY, 0);
  ::keybd_event(VK_SCROLL, 0, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
}

DWORD WINAPI SignalThread(LPVOID) {
  ::MessageBeep(MB_OK);
  PressScrollLock();
  ::Sleep(100);
  // The second press switches Scroll Lock back, so the user's setting is as it was before the
  // signal.
  PressScrollLock();
  return 0;
}

class KeyboardSignal : public CaptureSignal {
public:
  void Signal() override { SignalThread(nullptr); }
  void Start() override {
    // A small stack: the thread only beeps and presses a key.
    HANDLE thread = ::CreateThread(nullptr, 4096, SignalThread, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    // Closing the handle does not stop the thread, which runs on by itself.
    if (thread) ::CloseHandle(thread);
  }
};

class ShellOpener : public DocumentOpener {
public:
  void Open(const std::string& file, const std::string& folder, const std::string& fallback,
            std::function<void()> notShown) override {
    // Results up to 32 are failures: with no viewer for the file the fallback
    // is tried, and when that fails too, the caller hears of it.
    const std::wstring where = os::Wide(folder);
    auto open = [&](const std::string& what) {
      return reinterpret_cast<INT_PTR>(
                 ::ShellExecuteW(nullptr, L"open", os::Wide(what).c_str(), L"", where.c_str(), SW_SHOWNORMAL)) > 32;
    };
    // An empty fallback is not tried, and an empty notShown is not called.
    if (!open(file) && (fallback.empty() || !open(fallback)) && notShown) notShown();
  }
};

class ShellDocumentsFolder : public DocumentsFolder {
public:
  std::string PersonalFolder() const override {
    LPITEMIDLIST list = nullptr;
    if (::SHGetSpecialFolderLocation(nullptr, CSIDL_PERSONAL, &list) != S_OK) return "";
    wchar_t path[MAX_PATH] = {};
    const bool named = ::SHGetPathFromIDListW(list, path);
    ::ILFree(list);  // shell32's own: ole32 (and COM) need not be loaded at the start
    if (!named) return "";
    std::string folder = os::Utf8(path);
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    return folder;
  }
  std::string SettingsFolder() const override {
    wchar_t path[MAX_PATH] = {};
    if (::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK || !path[0]) return "";
    std::string folder = os::Utf8(path);
    if (folder.back() != '\\') folder += '\\';
    return folder;
  }
};

class LogicalDrives : public MountPoints {
public:
  std::vector<std::string> UserMountPoints() const override {
    wchar_t buffer[512] = {};
    const DWORD length = ::GetLogicalDriveStringsW(DWORD(std::size(buffer)), buffer);
    std::vector<std::string> drives;
    // A length above the buffer's size is the size needed, not a count of characters written.
    if (length == 0 || length > std::size(buffer)) return drives;
    // The names stand one after another, each with its own null, and an empty one ends the list:
    // from "C:\" the step is 3 + 1 characters to "D:\".
    for (const wchar_t* drive = buffer; *drive; drive += std::wcslen(drive) + 1) drives.push_back(os::Utf8(drive));
    return drives;
  }
  std::string Label(const std::string& point) const override {
    // An empty floppy or card reader is no reason for the system's "no disk" box.
    const UINT mode = ::SetErrorMode(SEM_FAILCRITICALERRORS);
    wchar_t label[MAX_PATH + 1] = {};
    const bool read = ::GetVolumeInformationW(os::Wide(point).c_str(), label, DWORD(std::size(label)), nullptr, nullptr,
                                              nullptr, nullptr, 0);
    ::SetErrorMode(mode);
    // A volume without a label gives "" just as an unreadable one does.
    return read ? os::Utf8(label) : "";
  }
};

}  // namespace

namespace win32 {
std::unique_ptr<InstanceLock> CreateInstanceLock() { return std::make_unique<MutexInstanceLock>(); }

std::string ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (length == 0) return "";
    // A path cut short returns the whole buffer size, so only a smaller length proves it complete.
    // The buffer then doubles, from 260 to 520 and on, until the path fits.
    if (length < path.size()) {
      path.resize(length);
      return os::Utf8(path);
    }
    path.resize(path.size() * 2);
  }
}
std::unique_ptr<CaptureSignal> CreateCaptureSignal() { return std::make_unique<KeyboardSignal>(); }
std::unique_ptr<DocumentOpener> CreateDocumentOpener() { return std::make_unique<ShellOpener>(); }
std::unique_ptr<DocumentsFolder> CreateDocumentsFolder() { return std::make_unique<ShellDocumentsFolder>(); }
std::unique_ptr<MountPoints> CreateMountPoints() { return std::make_unique<LogicalDrives>(); }
}  // namespace win32
