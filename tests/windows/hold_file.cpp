// Holds a file open as another program may (for reading, shared for reading
// only, so that nobody can write it) until told to let go.
// Usage: hold_file FILE MARK: MARK.held is made once FILE is held; FILE is let
// go once MARK.release exists (or after two minutes).
#include <windows.h>

#include <string>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const HANDLE file = ::CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  const std::string mark = argv[2];
  ::CloseHandle(::CreateFileA((mark + ".held").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  for (int i = 0; i < 2400 && ::GetFileAttributesA((mark + ".release").c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
    ::Sleep(50);
  ::CloseHandle(file);
  return 0;
}
