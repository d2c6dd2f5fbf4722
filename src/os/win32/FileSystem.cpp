#include "os/FileSystem.h"

#include "os/TempNames.h"
#include "os/win32/Wide.h"

#include <windows.h>

#include <memory>
#include <string>

// Paths are UTF-8 texts, handed to the "W" calls in UTF-16, so that any name
// Windows can make is reachable; folders are separated by backslashes (forward
// slashes are taken too).
namespace os {

namespace {

std::error_code LastError() { return {int(::GetLastError()), std::system_category()}; }

// A path for the file calls. Past MAX_PATH the classic form fails unless the
// system runs with long paths enabled: such a path is made absolute and given
// the "\\?\" form, which the calls take up to 32,767 characters long.
// path made absolute and without "." and ".." by the system; "" when it cannot.
std::wstring FullPath(const std::wstring& path) {
  std::wstring full(path.size() + MAX_PATH, L'\0');
  DWORD length = ::GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
  // On success the length leaves out the closing NUL and is below the buffer size; when the buffer
  // is too small it is the size needed, NUL included. A second call with that size then fits.
  if (length >= full.size()) {
    full.resize(length);
    length = ::GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
  }
  // The folder may have changed between the two calls, so a length that still does not fit counts
  // as failure.
  full.resize(length == 0 || length >= full.size() ? 0 : length);
  return full;
}

std::wstring FilePath(const std::string& path) {
  std::wstring wide = Wide(path);
  // MAX_PATH is 260, so paths under 248 UTF-16 units go as they are, and so does one that already
  // has the long form.
  if (wide.size() < MAX_PATH - 12 || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  const std::wstring full = FullPath(wide);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  // Neither a share nor a drive path, or FullPath failed: the call gets the path as given and
  // reports its own error.
  return wide;
}

std::error_code Win32Error(DWORD code) { return {int(code), std::system_category()}; }

bool HasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The folder part of path, with its trailing separator, or "" for a bare name.
std::string FolderOf(const std::string& path) {
  // The colon counts as an end of the folder part, so "C:a.txt" splits into "C:" and "a.txt".
  const auto separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// Owns a file handle.
class Handle {
public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // The source is left empty, so only one Handle closes the file.
  Handle(Handle&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID_HANDLE_VALUE; }
  Handle& operator=(Handle&& other) noexcept {
    Reset();
    handle_ = other.handle_;
    other.handle_ = INVALID_HANDLE_VALUE;
    return *this;
  }
  HANDLE Get() const { return handle_; }
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Reset() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

private:
  HANDLE handle_;
};

std::error_code WriteAllTo(HANDLE file, const void* data, std::size_t size) {
  auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    // WriteFile takes a 32-bit length, so large data goes in pieces of at most 1 GiB: 2.5 GiB
    // takes at least three calls.
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : DWORD(size);
    DWORD written = 0;
    if (!::WriteFile(file, bytes, chunk, &written, nullptr)) return LastError();
    // Success with nothing written would make this loop run forever, so it ends as a full disk.
    if (written == 0) return Win32Error(ERROR_DISK_FULL);
    bytes += written;
    size -= written;
  }
  return {};
}

// A file of our own beside path, hidden, with a name nobody can tell in advance
// (TempNames.h).
Handle CreateTemporary(const std::string& folder, const std::string& name, std::string& temp, std::error_code& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = folder + TempFileName(name, ::GetCurrentProcessId());
    // CREATE_NEW fails on an existing name, so a file of someone else is never opened here. Share
    // mode 0 keeps others out while it is written.
    Handle file(::CreateFileW(FilePath(temp).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr));
    if (file) return Handle(std::move(file));
    // Only a name already taken is worth another random number; any other failure would come back
    // the same and ends the loop at once.
    if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      error = LastError();
      return Handle();
    }
  }
  error = Win32Error(ERROR_FILE_EXISTS);
  return Handle();
}

// Owns a handle that the system gives as NULL on failure (a process), or one
// of a folder search.
struct CloseProcess {
  // unique_ptr calls this only for a non-null handle, which suits OpenProcess, as it returns NULL
  // on failure.
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
struct CloseSearch {
  void operator()(HANDLE handle) const { ::FindClose(handle); }
};
using ProcessHandle = std::unique_ptr<void, CloseProcess>;
using SearchHandle = std::unique_ptr<void, CloseSearch>;

bool ProcessIsGone(DWORD pid) {
  const ProcessHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  // ERROR_INVALID_PARAMETER means no process has this id. Any other failure, such as denied
  // access, may hide a living process, so it counts as not gone.
  if (!process) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  // An ended process can still be opened while someone holds a handle to it. Its handle is then
  // signaled, and a wait of 0 ms tells so without blocking.
  return ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

}  // namespace

bool IsExistingFile(const std::string& path) {
  if (HasNul(path)) return false;
  const DWORD attributes = ::GetFileAttributesW(FilePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsExistingFolder(const std::string& path) {
  if (HasNul(path)) return false;
  const DWORD attributes = ::GetFileAttributesW(FilePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::error_code LookUpName(const std::string& path) {
  if (HasNul(path)) return Win32Error(ERROR_INVALID_NAME);
  // The attributes are those of the name itself, so a link whose target is missing is still found.
  return ::GetFileAttributesW(FilePath(path).c_str()) != INVALID_FILE_ATTRIBUTES ? std::error_code() : LastError();
}

std::string FolderPart(const std::string& path) { return FolderOf(path); }

char FolderSeparator() { return '\\'; }

std::string RootPart(const std::string& path) {
  // Whatever follows the drive is dropped: "C:\a\b" and "C:a" both give "C:\".
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2) + '\\';
  if (path.size() > 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    // \\server\share\: the share is the root.
    const auto server = path.find_first_of("\\/", 2);
    // A server without a share has no root folder.
    if (server == std::string::npos) return "";
    const auto share = path.find_first_of("\\/", server + 1);
    return (share == std::string::npos ? path : path.substr(0, share)) + '\\';
  }
  // Relative paths and those with a single leading separator name no drive or share, so there is
  // no root to give.
  return "";
}

bool SameFolderName(const std::string& a, const std::string& b) {
  // Names are compared without regard to case and by invariant rules, so the result does not
  // depend on the user's language.
  const std::wstring wa = Wide(a), wb = Wide(b);
  return ::CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, wa.data(), int(wa.size()), wb.data(), int(wb.size())) ==
         CSTR_EQUAL;
}

bool IsAbsolutePath(const std::string& path) {
  // A drive or a leading separator is enough: "C:a" and "\a" count too, and AbsolutePath returns
  // them unchanged.
  return (path.size() >= 2 && path[1] == ':') || (!path.empty() && IsSeparator(path[0]));
}

std::string AbsolutePath(const std::string& path) {
  if (IsAbsolutePath(path)) return path;
  std::string cwd = CurrentFolder();
  if (cwd.empty()) return path;
  // At a drive's root the current folder already ends in a separator, as in "C:\".
  if (!IsSeparator(cwd.back())) cwd += '\\';
  return cwd + path;
}

std::string ErrorText(std::error_code error) {
  std::string text;
  // Only codes of the system category are Windows error numbers that FormatMessageW can look up;
  // others use their category's own message.
  if (error.category() == std::system_category()) {
    // The system's own words, in the user's language, as UTF-8.
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the cast pointer, so it must be released with LocalFree. IGNORE_INSERTS leaves
    // placeholders such as %1 alone, as there are no arguments for them.
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, DWORD(error.value()), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length && buffer) text = Utf8(std::wstring(buffer, length));
    if (buffer) ::LocalFree(buffer);
  }
  if (text.empty()) text = error.message();
  // System messages usually end in a period and a line break, which would get in the way inside a
  // longer sentence.
  while (!text.empty() && (text.back() == ' ' || text.back() == '.' || text.back() == '\r' || text.back() == '\n'))
    text.pop_back();
  return text;
}

// The comparison is with the portable condition, so it relies on the system category to map
// Windows codes such as ERROR_ALREADY_EXISTS to it.
bool IsAlreadyExists(std::error_code error) { return error == std::errc::file_exists; }

// The file is written under a hidden temporary name in the target's folder and
// moved to its final name by Commit, which fails on an existing name.
struct NewFile::State {
  // While this is open, temp belongs to the object and the destructor deletes it. Commit leaves it
  // closed on success.
  Handle file;
  std::error_code error;
  std::string temp;
};

NewFile::NewFile(const std::string& path) : state_(std::make_unique<State>()) {
  if (HasNul(path)) {
    state_->error = Win32Error(ERROR_INVALID_NAME);
    return;
  }
  const std::string folder = FolderOf(path);
  // On failure the handle stays empty and the reason is kept in error, for Error and Commit to
  // return.
  state_->file = CreateTemporary(folder, path.substr(folder.size()), state_->temp, state_->error);
}

NewFile::~NewFile() {
  // Nothing is left to delete after a successful Commit, or when no file could be made.
  if (!state_->file) return;
  state_->file.Reset();
  ::DeleteFileW(FilePath(state_->temp).c_str());
}

bool NewFile::IsOpen() const { return bool(state_->file); }

std::error_code NewFile::Error() const { return state_->error; }

std::error_code NewFile::WriteAll(const void* data, std::size_t size) {
  return WriteAllTo(state_->file.Get(), data, size);
}

std::error_code NewFile::Commit(const std::string& path) {
  State& s = *state_;
  // The error from the constructor explains more than a bad handle does, so it goes first.
  if (!s.file) return s.error ? s.error : Win32Error(ERROR_INVALID_HANDLE);
  if (HasNul(path)) return Win32Error(ERROR_INVALID_NAME);
  // The move would fail while this handle is open without sharing. The hidden and temporary
  // attributes go next, or the final file would keep them.
  s.file.Reset();
  ::SetFileAttributesW(FilePath(s.temp).c_str(), FILE_ATTRIBUTE_NORMAL);
  // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing name.
  if (!::MoveFileExW(FilePath(s.temp).c_str(), FilePath(path).c_str(), MOVEFILE_WRITE_THROUGH)) {
    // The code is saved first, since the calls below set a new one.
    const std::error_code error = LastError();
    // Open it again for another try under another name.
    s.file = Handle(::CreateFileW(FilePath(s.temp).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    // If it cannot be opened again, the object gives the file up. Otherwise its contents are still
    // there and Commit may be called with another path, but a further WriteAll would start at
    // offset 0.
    if (!s.file) ::DeleteFileW(FilePath(s.temp).c_str());
    return error;
  }
  return {};
}

bool ListFolder(const std::string& path, const std::function<void(std::string_view name, int kind)>& onEntry) {
  if (HasNul(path)) return false;
  // An empty path stands for the current folder.
  std::string pattern = path.empty() ? "." : path;
  if (!IsSeparator(pattern.back())) pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW found;
  HANDLE first = ::FindFirstFileW(FilePath(pattern).c_str(), &found);
  // The root of an empty drive lacks even "." and "..", so finding no file there is a successful
  // listing without entries.
  if (first == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  const SearchHandle search(first);
  do {
    const DWORD a = found.dwFileAttributes;
    // A reparse point, such as a link, gives -1 because its attributes do not tell what it leads
    // to; a folder gives 0 and a file 1.
    const int kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? -1 : (a & FILE_ATTRIBUTE_DIRECTORY) ? 0 : 1;
    // The UTF-8 name lives only until onEntry returns, so a callback that keeps it must copy it.
    onEntry(Utf8(found.cFileName), kind);
  } while (::FindNextFileW(search.get(), &found));
  return true;
}

std::error_code ReadWholeFile(const std::string& path, std::string& text, std::size_t maxSize) {
  if (HasNul(path)) return Win32Error(ERROR_INVALID_NAME);
  // Sharing for writing lets a file be read that another program still has open for writing.
  Handle file(::CreateFileW(FilePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return LastError();
  // Only files on disk: not pipes, consoles or devices.
  if (::GetFileType(file.Get()) != FILE_TYPE_DISK) return Refusal::not_a_plain_file;
  LARGE_INTEGER size{};
  // This turns away a file known to be too large before text is touched; the check in the loop
  // catches one that grows meanwhile.
  if (::GetFileSizeEx(file.Get(), &size) && static_cast<unsigned long long>(size.QuadPart) > maxSize)
    return Refusal::too_large;
  text.clear();
  char buffer[8192];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr)) return LastError();
    // At the end of the file ReadFile succeeds with 0 bytes.
    if (read == 0) return {};
    if (text.size() + read > maxSize) return Refusal::too_large;
    text.append(buffer, read);
  }
}

// Who may write a file is the folder's and the file's access lists' business
// on Windows, set by the system for the user's own folders.
std::error_code ReadOwnFile(const std::string& path, std::string& text) {
  return ReadWholeFile(path, text, kSettingsFileLimit);
}

bool IsLeftoverTempFile(std::string_view entry, std::string& target) {
  unsigned long owner = 0;
  target = TempFileTarget(entry, owner);
  // This process's own files are never leftovers, as another thread may still be writing one. The
  // target is set even when the answer is false, so the result must be checked first.
  return !target.empty() && owner != 0 && owner != ::GetCurrentProcessId() && ProcessIsGone(DWORD(owner));
}

namespace {

std::error_code RemoveFile(const std::string& path, bool emptyOnly) {
  if (HasNul(path)) return Win32Error(ERROR_INVALID_NAME);
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!::GetFileAttributesExW(FilePath(path).c_str(), GetFileExInfoStandard, &data)) return LastError();
  // Only plain files are removed: a folder or a link under the expected name is left alone.
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
    return Win32Error(ERROR_INVALID_FUNCTION);
  // The size is split into two 32-bit halves, and a file of exactly 4 GiB has a low half of 0, so
  // both are checked.
  if (emptyOnly && (data.nFileSizeLow != 0 || data.nFileSizeHigh != 0)) return Win32Error(ERROR_DIR_NOT_EMPTY);
  return ::DeleteFileW(FilePath(path).c_str()) ? std::error_code() : LastError();
}

}  // namespace

std::error_code RemoveRegularFile(const std::string& path) { return RemoveFile(path, false); }

std::error_code RemoveEmptyFile(const std::string& path) { return RemoveFile(path, true); }

// Files named as ours whose process is gone.
void RemoveLeftoverTempFiles(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string name = path.substr(folder.size());
  std::vector<std::string> stale;
  ListFolder(folder, [&](std::string_view entry, int kind) {
    std::string target;
    if (kind == 1 && IsLeftoverTempFile(entry, target) && SameFolderName(target, name))
      stale.push_back(folder + std::string(entry));
  });
  for (const auto& file : stale) RemoveRegularFile(file);
}

std::error_code ReplaceContents(const std::string& path, const std::string& contents) {
  if (HasNul(path)) return Win32Error(ERROR_INVALID_NAME);
  const DWORD attributes = ::GetFileAttributesW(FilePath(path).c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Win32Error(ERROR_DIRECTORY);
    if (attributes & FILE_ATTRIBUTE_READONLY) return Win32Error(ERROR_ACCESS_DENIED);
  } else if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
    return LastError();
  }
  const std::string folder = FolderOf(path);
  const std::string name = path.substr(folder.size());
  RemoveLeftoverTempFiles(path);

  std::string temp;
  std::error_code error;
  Handle file = CreateTemporary(folder, name, temp, error);
  if (!file) {
    if (!exists || error != std::errc::permission_denied) return error;
    // A folder that takes no new file: the file itself is rewritten.
    Handle same(::CreateFileW(FilePath(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
    if (!same) return LastError();
    if ((error = WriteAllTo(same.Get(), contents.data(), contents.size()))) return error;
    if (!::SetEndOfFile(same.Get()) || !::FlushFileBuffers(same.Get())) return LastError();
    return {};
  }
  error = WriteAllTo(file.Get(), contents.data(), contents.size());
  if (!error && !::FlushFileBuffers(file.Get())) error = LastError();
  file.Reset();
  if (!error && !::SetFileAttributesW(FilePath(temp).c_str(), exists ? attributes : FILE_ATTRIBUTE_NORMAL))
    error = LastError();
  if (!error && !::MoveFileExW(FilePath(temp).c_str(), FilePath(path).c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = LastError();
  if (error) ::DeleteFileW(FilePath(temp).c_str());
  return error;
}

// A file made and gone at once tells, access lists and all.
bool CanCreateIn(const std::string& folder) {
  if (HasNul(folder)) return false;
  std::string probe = folder.empty() ? std::string(".\\") : folder;
  if (!IsSeparator(probe.back())) probe += '\\';
  // The process id keeps probes of different processes apart.
  probe += ".vorn-probe-" + std::to_string(::GetCurrentProcessId());
  // FILE_FLAG_DELETE_ON_CLOSE removes the probe when the handle closes on return.
  const Handle file(::CreateFileW(FilePath(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return bool(file);
}

std::error_code CreateFolders(const std::string& path) {
  if (HasNul(path)) return Win32Error(ERROR_INVALID_NAME);
  // Where the folders below the root begin: after "\\server\share\", "C:\",
  // "C:" or "\", else at the start.
  std::size_t start = 0;
  if (path.size() > 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    start = 2;
    for (int part = 0; part < 2 && start < path.size(); ++part) {
      while (start < path.size() && !IsSeparator(path[start])) ++start;
      if (start < path.size()) ++start;
    }
  } else if (path.size() >= 2 && path[1] == ':') {
    start = path.size() > 2 && IsSeparator(path[2]) ? 3 : 2;
  } else if (!path.empty() && IsSeparator(path[0])) {
    start = 1;
  }
  // Each folder from the top down; those there already are passed over.
  for (std::size_t end = start; end <= path.size(); ++end) {
    if (end < path.size() && !IsSeparator(path[end])) continue;
    if (end == start || IsSeparator(path[end - 1])) continue;
    const std::string folder = path.substr(0, end);
    if (IsExistingFolder(folder)) continue;
    if (!::CreateDirectoryW(FilePath(folder).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
      return LastError();
  }
  if (!IsExistingFolder(path)) return Win32Error(ERROR_DIRECTORY);
  return {};
}

std::string CurrentFolder() {
  // With no buffer the call returns the size with the closing NUL, and the second call the length
  // without it: for "C:\Users" 9, then 8.
  const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return "";
  std::wstring folder(size, L'\0');
  const DWORD length = ::GetCurrentDirectoryW(size, folder.data());
  // Another thread may have changed to a longer folder in between; the buffer then holds no usable
  // name.
  if (length == 0 || length >= size) return "";
  folder.resize(length);
  return Utf8(folder);
}

std::error_code OpenableFolder(const std::string& path, std::string& name) {
  if (HasNul(path)) return Win32Error(ERROR_INVALID_NAME);
  std::wstring full = FullPath(Wide(path.empty() ? "." : path));
  if (full.empty()) return LastError();
  // No trailing separator but at a drive's root (C:\).
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  const std::string absolute = Utf8(full);
  const DWORD attributes = ::GetFileAttributesW(FilePath(absolute).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Win32Error(ERROR_DIRECTORY);
  // Set only once all checks have passed, so name keeps its old value on failure.
  name = absolute;
  return {};
}

std::string HomeFolder() { return ""; }

std::error_code ChangeCurrentFolder(const std::string& path) {
  if (HasNul(path)) return Win32Error(ERROR_INVALID_NAME);
  return ::SetCurrentDirectoryW(Wide(path).c_str()) ? std::error_code() : LastError();
}

bool ListSubfolders(const std::string& path, std::vector<std::string>& names) {
  std::vector<std::string> found;
  const bool listed = ListFolder(path, [&](std::string_view name, int) {
    // The kind is not used here: a link is reported as -1, and IsExistingFolder below decides for
    // every entry alike.
    if (name != "." && name != "..") found.emplace_back(name);
  });
  if (!listed) return false;
  // Cleared only after a successful listing, so a failure leaves the caller's names as they were.
  names.clear();
  std::string prefix = path;
  // An empty path stays empty, so the entries are looked up in the current folder, the one
  // ListFolder listed.
  if (!prefix.empty() && !IsSeparator(prefix.back())) prefix += '\\';
  for (auto& name : found)
    if (IsExistingFolder(prefix + name)) names.push_back(std::move(name));
  return true;
}

}  // namespace os
