#pragma once

// What the two ends of the capture channel say, whatever carries it (a Unix
// socket, a named pipe). The requester writes one line, "capture"; the
// running copy answers "accepted" once the request is queued, then
// "written <path>" or "failed <why>" up to the connection's end (a path may
// hold any byte but NUL). Or it writes "settings", and the running copy
// answers "accepted" once its configuration window is shown, and nothing more.
// Neither end reads more than the other may say: a request past kRequestMax
// bytes, or an answer past kAnswerMax, is refused.
//
// A Connection has:
//   bool Send(const std::string& text);  // false when the other end has gone
//   // Reads what comes until deadline; false when the deadline came first,
//   // true at the connection's end or once enough(received) holds.
//   bool Receive(Clock::time_point deadline, std::string& received,
//                const std::function<bool(const std::string&)>& enough);
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/CaptureChannel.h"

namespace capture_protocol {

using Clock = std::chrono::steady_clock;

inline constexpr char kRequest[] = "capture\n";
inline constexpr char kSettingsRequest[] = "settings\n";
inline constexpr char kAccepted[] = "accepted\n";
inline constexpr char kWritten[] = "written ";
inline constexpr char kFailed[] = "failed ";
// How long a requester may take to say what it wants.
inline constexpr int kRequestMs = 1000;
// The most a request may hold: a line much longer than kRequest is none.
inline constexpr std::size_t kRequestMax = 64;
// The most an answer may hold: a path or a reason naming one or two (a Windows
// path may have 32,767 UTF-16 units, up to three bytes each in UTF-8).
inline constexpr std::size_t kAnswerMax = 256 * 1024;

inline std::string Seconds(int ms) { return std::to_string((ms + 999) / 1000) + " s"; }

inline std::string Answer(bool written, const std::string& text) { return (written ? kWritten : kFailed) + text; }

enum class Request {
  Incomplete,  // not yet a whole line, and not too long for one
  Capture,
  Settings,
  Refused,  // anything else
};

// What a connection's first bytes say.
inline Request JudgeRequest(const std::string& received) {
  const std::size_t end = received.find('\n');
  if (end == std::string::npos) return received.size() < kRequestMax ? Request::Incomplete : Request::Refused;
  if (received == kRequest) return Request::Capture;
  if (received == kSettingsRequest) return Request::Settings;
  return Request::Refused;
}

// The running copy's side: what came in asks for, when it is a request at all.
template <typename Connection>
std::optional<Asked> ReadRequest(Connection& connection) {
  std::string line;
  connection.Receive(Clock::now() + std::chrono::milliseconds(kRequestMs), line,
                     [](const std::string& received) { return JudgeRequest(received) != Request::Incomplete; });
  switch (JudgeRequest(line)) {
    case Request::Capture: return Asked::Capture;
    case Request::Settings: return Asked::Settings;
    default: return std::nullopt;
  }
}

// The requester's side; vorn names the running copy in what is said. The
// acceptMs run from started (before the connection was made, say).
template <typename Connection>
CaptureAnswer Ask(Connection& connection, const std::string& vorn, Asked asked, int acceptMs, int finishMs,
                  Clock::time_point started = Clock::now()) {
  using Kind = CaptureAnswer::Kind;
  if (!connection.Send(asked == Asked::Settings ? kSettingsRequest : kRequest))
    return {Kind::Failed, vorn + " ended before it took the request"};
  const std::string accepted = kAccepted;
  std::string received;
  if (!connection.Receive(started + std::chrono::milliseconds(acceptMs), received,
                          [&](const std::string& r) { return r.size() >= accepted.size(); }))
    return {Kind::Failed,
            vorn + " runs but did not take the request within " + Seconds(acceptMs) + " (is it stopped?)"};
  if (received.compare(0, accepted.size(), accepted) != 0)
    return {Kind::Failed, vorn + " ended before it took the request"};
  if (asked == Asked::Settings) return {Kind::Shown, ""};
  received.erase(0, accepted.size());
  if (!connection.Receive(Clock::now() + std::chrono::milliseconds(finishMs), received,
                          [](const std::string& r) { return r.size() > kAnswerMax; }))
    return {Kind::Failed, vorn + " took the request but did not finish the capture within " + Seconds(finishMs) +
                              " (an error box of it may wait for its OK)"};
  if (received.size() > kAnswerMax) return {Kind::Failed, vorn + " gave an answer too long to be one"};
  for (const auto& [prefix, kind] :
       {std::pair{std::string(kWritten), Kind::Written}, {std::string(kFailed), Kind::Failed}})
    if (received.compare(0, prefix.size(), prefix) == 0) return {kind, received.substr(prefix.size())};
  return {Kind::Failed, vorn + " ended before the capture was done"};
}

}  // namespace capture_protocol
