// The least a Windows tray program does: a hidden window, an icon in the
// notification area, a message loop; it goes on WM_CLOSE or at the session's
// end. The Windows start-up benchmark holds Vorn's start against it.
#include <windows.h>
// windows.h first: the shell's headers build on it.
#include <shellapi.h>

namespace {

NOTIFYICONDATAW icon = {};

LRESULT CALLBACK Window(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
    case WM_ENDSESSION:
      ::Shell_NotifyIconW(NIM_DELETE, &icon);
      ::DestroyWindow(window);
      return 0;
    case WM_DESTROY: ::PostQuitMessage(0); return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = Window;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"TrayMinimal";
  ::RegisterClassW(&windowClass);
  HWND window = ::CreateWindowW(L"TrayMinimal", L"Tray minimal", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                instance, nullptr);
  icon.cbSize = sizeof icon;
  icon.hWnd = window;
  icon.uID = 1;
  icon.uFlags = NIF_ICON | NIF_TIP;
  icon.hIcon = ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  ::lstrcpyW(icon.szTip, L"Tray minimal");
  ::Shell_NotifyIconW(NIM_ADD, &icon);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}
