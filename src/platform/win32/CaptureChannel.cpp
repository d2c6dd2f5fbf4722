// The capture requests' channel on Windows: a named pipe per user and
// session, \\.\pipe\Vorn-<user's SID>-<session>, that only this user may open
// (its DACL), made first by the running copy (FILE_FLAG_FIRST_PIPE_INSTANCE,
// so nobody can put one there before it) and refusing remote clients. What is
// said on it is CaptureProtocol.h's. Both ends check that the other is a
// process of the same user. Each connection is read on a thread of its own,
// within its own deadline and a small limit, so that a client that stays
// silent, floods the pipe or leaves early delays nobody else.
#include <windows.h>
// windows.h first: the security headers build on it.
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "os/FileSystem.h"
#include "os/win32/Wide.h"
#include "platform/CaptureChannel.h"
#include "platform/CaptureProtocol.h"
#include "platform/win32/Win32.h"

namespace {

using capture_protocol::Clock;

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// The user of a process, as a SID string ("" when it cannot be told).
std::wstring ProcessUser(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return L"";
  UniqueHandle owned(token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  LPWSTR text = nullptr;
  if (!size || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) ||
      !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
    return L"";
  std::wstring user = text;
  ::LocalFree(text);
  return user;
}

std::wstring OwnUser() { return ProcessUser(::GetCurrentProcess()); }

std::string LastErrorText() { return os::ErrorText({int(::GetLastError()), std::system_category()}); }

bool SameUser(ULONG pid) {
  UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  const std::wstring own = OwnUser();
  return process && !own.empty() && ProcessUser(process.get()) == own;
}

std::wstring PipeName() {
  DWORD session = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
  return L"\\\\.\\pipe\\Vorn-" + OwnUser() + L"-" + std::to_wstring(session);
}

// What a request may hold at most (the request itself is a few bytes), and an
// answer (a path of Windows' longest, in UTF-8, and the word before it).
constexpr std::size_t kRequestLimit = 64;
constexpr std::size_t kAnswerLimit = 128 * 1024;

// One end of the pipe, opened for overlapped use, as the protocol speaks over
// it. Reading ends at the deadline, at the limit, and when stop (if given) is
// set, whatever the other end keeps sending.
class PipeConnection {
public:
  explicit PipeConnection(HANDLE pipe, std::size_t limit = kAnswerLimit, HANDLE stop = nullptr)
      : pipe_(pipe), event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), stop_(stop), limit_(limit) {}
  bool Send(const std::string& text) {
    DWORD written = 0;
    // An answer never holds the UI's thread for long, whatever the other end does.
    return Wait(::WriteFile(pipe_, text.data(), DWORD(text.size()), nullptr, Reset()), Clock::now() + kSendBound,
                written) &&
           written == text.size();
  }
  bool Receive(Clock::time_point deadline, std::string& received,
               const std::function<bool(const std::string&)>& enough) {
    while (!enough(received)) {
      // Data that keeps coming neither outlasts the deadline nor the limit.
      if (Clock::now() >= deadline || received.size() >= limit_) return false;
      char buffer[4096];
      DWORD read = 0;
      const BOOL started =
          ::ReadFile(pipe_, buffer, DWORD(std::min(sizeof buffer, limit_ - received.size())), nullptr, Reset());
      // The other end's close ends the reading (ERROR_BROKEN_PIPE).
      if (!Wait(started, deadline, read)) return !timedOut_;
      if (read == 0) return true;
      received.append(buffer, read);
    }
    return true;
  }

private:
  static constexpr auto kSendBound = std::chrono::seconds(1);

  OVERLAPPED* Reset() {
    overlapped_ = {};
    overlapped_.hEvent = event_.get();
    ::ResetEvent(event_.get());
    timedOut_ = false;
    return &overlapped_;
  }
  // Whether the operation started by started completed by deadline (and
  // before stop); done: its bytes.
  bool Wait(BOOL started, Clock::time_point deadline, DWORD& done) {
    if (!started && ::GetLastError() != ERROR_IO_PENDING) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const HANDLE events[] = {event_.get(), stop_};
    if (::WaitForMultipleObjects(stop_ ? 2 : 1, events, FALSE, DWORD(left > 0 ? left : 0)) != WAIT_OBJECT_0) {
      ::CancelIo(pipe_);
      ::GetOverlappedResult(pipe_, &overlapped_, &done, TRUE);
      timedOut_ = true;
      return false;
    }
    return ::GetOverlappedResult(pipe_, &overlapped_, &done, FALSE) != FALSE;
  }

  HANDLE pipe_;
  UniqueHandle event_;
  HANDLE stop_;
  std::size_t limit_;
  OVERLAPPED overlapped_ = {};
  bool timedOut_ = false;
};

class PipeRequest : public CaptureRequest {
public:
  PipeRequest(UniqueHandle pipe, Asked asked) : pipe_(std::move(pipe)), asked_(asked) {}
  Asked What() const override { return asked_; }
  bool Accepted() override { return pipe_ && PipeConnection(pipe_.get()).Send(capture_protocol::kAccepted); }
  // The requester says nothing after its request: its end closing is all
  // there is to see, which a peek tells without reading (ERROR_BROKEN_PIPE,
  // or the pipe no longer connected).
  bool Waiting() const override {
    if (!pipe_) return false;
    DWORD available = 0;
    if (::PeekNamedPipe(pipe_.get(), nullptr, 0, nullptr, &available, nullptr)) return true;
    const DWORD error = ::GetLastError();
    return error != ERROR_BROKEN_PIPE && error != ERROR_PIPE_NOT_CONNECTED && error != ERROR_NO_DATA;
  }
  void Finished(bool written, const std::string& text) override {
    if (pipe_) PipeConnection(pipe_.get()).Send(capture_protocol::Answer(written, text));
    // Closed, not disconnected: what was written stays to be read.
    pipe_.reset();
  }

private:
  UniqueHandle pipe_;
  Asked asked_;
};

class PipeChannel : public CaptureChannel {
public:
  ~PipeChannel() override {
    if (thread_.joinable()) {
      ::SetEvent(stop_.get());
      thread_.join();
    }
    // The stop ends every reading at once.
    std::lock_guard lock(readersMutex_);
    for (Reader& reader : readers_) reader.thread.join();
  }

  std::string Serve(std::function<void(std::shared_ptr<CaptureRequest>)> onRequest) override {
    const std::wstring user = OwnUser();
    if (user.empty()) return "cannot tell this process's user";
    // Only this user, and nobody over the network.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW((L"D:P(A;;GA;;;" + user + L")").c_str(),
                                                                SDDL_REVISION_1, &descriptor, nullptr))
      return "cannot describe who may use the pipe: " + LastErrorText();
    descriptor_.reset(descriptor);
    name_ = PipeName();
    UniqueHandle first(NewInstance(true));
    if (!first) return "cannot make the pipe " + os::Utf8(name_) + ": " + LastErrorText();
    stop_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    onRequest_ = std::move(onRequest);
    thread_ = std::thread([this, first = first.release()] { Loop(UniqueHandle(first)); });
    return "";
  }

  CaptureAnswer Ask(Asked asked, int acceptMs, int finishMs) override {
    const std::wstring name = PipeName();
    const auto deadline = Clock::now() + std::chrono::milliseconds(acceptMs);
    UniqueHandle pipe;
    for (;;) {
      pipe.reset(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
      if (pipe.get() != INVALID_HANDLE_VALUE) break;
      pipe.release();
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) return {};
      // Every instance is taken: wait for one, within the bound.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (error != ERROR_PIPE_BUSY || left <= 0 || !::WaitNamedPipeW(name.c_str(), DWORD(left)))
        return {CaptureAnswer::Kind::Failed, "Vorn runs but did not take the request within " +
                                                 capture_protocol::Seconds(acceptMs) + " (is it stopped?)"};
    }
    ULONG server = 0;
    if (!::GetNamedPipeServerProcessId(pipe.get(), &server) || !SameUser(server))
      return {CaptureAnswer::Kind::Failed, os::Utf8(name) + " is not Vorn's: another user serves it"};
    // The window it shows may come to the front: this process, started by
    // the user, may hand on that right.
    if (asked == Asked::Settings) ::AllowSetForegroundWindow(server);
    PipeConnection connection(pipe.get());
    return capture_protocol::Ask(connection, "Vorn (process " + std::to_string(server) + ")", asked, acceptMs,
                                 finishMs);
  }

private:
  struct DescriptorFree {
    void operator()(PSECURITY_DESCRIPTOR descriptor) const { ::LocalFree(descriptor); }
  };
  // A connection's request being read, on a thread of its own.
  struct Reader {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  // How long the channel waits before it tries again where the system refused
  // it an instance of the pipe.
  static constexpr DWORD kRetryMs = 100;

  HANDLE NewInstance(bool first) {
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor_.get(), FALSE};
    const HANDLE pipe = ::CreateNamedPipeW(
        name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES, 4096,
        4096, 0, &attributes);
    return pipe == INVALID_HANDLE_VALUE ? nullptr : pipe;
  }

  // Waits for a client on pipe: true once one is connected, false when the
  // channel stops. A client that left before it was taken (ERROR_NO_DATA), or
  // any other failure, is let go and the instance waits again.
  bool Connect(HANDLE pipe, HANDLE connected) {
    for (;;) {
      OVERLAPPED overlapped = {};
      overlapped.hEvent = connected;
      ::ResetEvent(connected);
      const BOOL at = ::ConnectNamedPipe(pipe, &overlapped);
      DWORD error = at ? ERROR_PIPE_CONNECTED : ::GetLastError();
      if (error == ERROR_IO_PENDING) {
        const HANDLE events[] = {connected, stop_.get()};
        DWORD ignored = 0;
        if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
          ::CancelIo(pipe);
          ::GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
          return false;
        }
        error = ::GetOverlappedResult(pipe, &overlapped, &ignored, FALSE) ? ERROR_PIPE_CONNECTED : ::GetLastError();
      }
      if (error == ERROR_PIPE_CONNECTED) return true;
      ::DisconnectNamedPipe(pipe);
      // Not a client gone early: a fault of the system's, not waited on in a spin.
      if (error != ERROR_NO_DATA && ::WaitForSingleObject(stop_.get(), kRetryMs) != WAIT_TIMEOUT) return false;
    }
  }

  // One instance of the pipe always waits for the next client, made before the
  // connected one is handed on, so that nobody can take the name meanwhile;
  // each connection is read on its own, so that no client holds up another.
  void Loop(UniqueHandle pipe) {
    UniqueHandle connected(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    while (Connect(pipe.get(), connected.get())) {
      UniqueHandle next(NewInstance(false));
      while (!next) {
        if (::WaitForSingleObject(stop_.get(), kRetryMs) != WAIT_TIMEOUT) return;
        next.reset(NewInstance(false));
      }
      Read(std::move(pipe));
      pipe = std::move(next);
    }
  }

  void Read(UniqueHandle pipe) {
    std::lock_guard lock(readersMutex_);
    for (auto reader = readers_.begin(); reader != readers_.end();) {
      if (!reader->done) {
        ++reader;
        continue;
      }
      reader->thread.join();
      reader = readers_.erase(reader);
    }
    Reader& reader = readers_.emplace_back();
    reader.thread = std::thread([this, &reader, pipe = pipe.release()] {
      Take(UniqueHandle(pipe));
      reader.done = true;
    });
  }

  void Take(UniqueHandle pipe) {
    ULONG client = 0;
    // Only this user's processes may ask; anyone else is let go without a word.
    if (!::GetNamedPipeClientProcessId(pipe.get(), &client) || !SameUser(client)) return;
    PipeConnection connection(pipe.get(), kRequestLimit, stop_.get());
    if (const auto asked = capture_protocol::ReadRequest(connection))
      onRequest_(std::make_shared<PipeRequest>(std::move(pipe), *asked));
  }

  std::wstring name_;
  std::unique_ptr<void, DescriptorFree> descriptor_;
  UniqueHandle stop_;
  std::function<void(std::shared_ptr<CaptureRequest>)> onRequest_;
  std::thread thread_;
  std::mutex readersMutex_;
  std::list<Reader> readers_;
};

}  // namespace

namespace win32 {
std::unique_ptr<CaptureChannel> CreateCaptureChannel() { return std::make_unique<PipeChannel>(); }
}  // namespace win32
