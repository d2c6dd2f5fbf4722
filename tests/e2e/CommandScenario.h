#pragma once

// `vorn --capture` as every desktop carries it out, one scenario for all: on
// its own where no copy runs (once, then ten at once while a copy starts in
// the tray), then through that running copy (after one of its tray captures,
// once, ten at once), and against the copy stopped (given up on within 5 s,
// the request it takes once it goes on dropped, not captured). Each command
// ends with exit code 0 and prints its file's path alone, on one line, and
// nothing on standard error; each file is the desktop's picture, numbered in
// turn whichever way it came. A desktop says how it starts each part, what it
// prints for a file and what its picture shows.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "JpegFile.h"
#include "Process.h"
#include "VornRun.h"

class CommandDesktop {
public:
  virtual ~CommandDesktop() = default;

  // `vorn --capture` in the desktop's session, its output kept.
  virtual VornRun::Command StartCapture() = 0;
  // Starts the copy that stays in the tray, and returns at once.
  virtual void StartCopy() = 0;
  // Waits (bounded) until its icon is in the tray; whether it came.
  virtual bool CopyInTheTray() = 0;
  // One capture from the tray (a double click, the panel's activation).
  virtual void CaptureFromTheTray() = 0;
  virtual void SignalCopy(int sig) = 0;
  // Ends the copy as the desktop does, and checks that it ends with exit code 0.
  virtual void EndCopy() = 0;

  // What the command prints for capture number n, its line end included.
  virtual std::string Printed(int n) const = 0;
  // Where that file lies here.
  virtual std::string File(int n) const = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // What the picture shows beyond its size (the desktop's background, its bar).
  virtual void ExpectContent(const DecodedJpeg& /*picture*/, const std::string& /*file*/) {}

  // What a desktop checks besides, at these moments: after the captures so far
  // (count of them); while the copy is stopped; with the copy running before
  // its end (the number the next capture takes); once it has ended.
  virtual void Captured(int /*count*/) {}
  virtual void WhileStopped() {}
  virtual void BeforeTheEnd(int /*next*/) {}
  virtual void AfterTheEnd() {}
};

namespace command_scenario {

// Waits until the file of capture n is a whole JPEG, and checks it.
inline void ExpectPicture(CommandDesktop& desktop, int n) {
  const std::string file = desktop.File(n);
  const auto whole = [&] { return DecodeJpeg(ReadFile(file)).width > 0; };
  ASSERT_TRUE(WaitUntil(30000, whole)) << "no picture " << file;
  const DecodedJpeg picture = DecodeJpeg(ReadFile(file));
  EXPECT_EQ(picture.width, desktop.Width()) << file;
  EXPECT_EQ(picture.height, desktop.Height()) << file;
  desktop.ExpectContent(picture, file);
}

// One command run to its end: exit code 0, capture n's path, nothing on
// standard error, its picture.
inline void ExpectOne(CommandDesktop& desktop, int n) {
  auto command = desktop.StartCapture();
  EXPECT_EQ(command.process->Wait(60000), 0) << command.Err();
  EXPECT_EQ(command.Out(), desktop.Printed(n));
  EXPECT_EQ(command.Err(), "");
  ExpectPicture(desktop, n);
}

// Ten commands at once (alongside, once the first has started, what meanwhile
// does): each ends with exit code 0 and nothing on standard error, and between
// them they print captures first..first+9, a path each.
template <typename Meanwhile>
void ExpectTenAtOnce(CommandDesktop& desktop, int first, Meanwhile meanwhile) {
  std::vector<VornRun::Command> commands;
  for (int i = 0; i < 10; ++i) {
    commands.push_back(desktop.StartCapture());
    if (i == 0) meanwhile();
  }
  std::multiset<std::string> printed, expected;
  for (const auto& command : commands) {
    EXPECT_EQ(command.process->Wait(120000), 0) << command.Err();
    EXPECT_EQ(command.Err(), "");
    printed.insert(command.Out());
  }
  for (int n = first; n < first + 10; ++n) {
    expected.insert(desktop.Printed(n));
    ExpectPicture(desktop, n);
  }
  EXPECT_EQ(printed, expected);
}

}  // namespace command_scenario

inline void RunCommandScenario(CommandDesktop& desktop) {
  using namespace command_scenario;
  SCOPED_TRACE("vorn --capture");
  {
    SCOPED_TRACE("on its own, where no copy runs");
    ExpectOne(desktop, 0);
    desktop.Captured(1);
  }
  {
    SCOPED_TRACE("ten at once on their own, while a copy starts in the tray");
    const auto startCopy = [&] { desktop.StartCopy(); };
    ExpectTenAtOnce(desktop, 1, startCopy);
    ASSERT_TRUE(desktop.CopyInTheTray()) << "the copy did not start beside the commands";
    desktop.Captured(11);
  }
  {
    SCOPED_TRACE("through the running copy, numbered after its tray capture");
    desktop.CaptureFromTheTray();
    ASSERT_NO_FATAL_FAILURE(ExpectPicture(desktop, 11));
    ExpectOne(desktop, 12);
    desktop.Captured(13);
  }
  {
    SCOPED_TRACE("ten at once through the running copy");
    const auto nothing = [] {};
    ExpectTenAtOnce(desktop, 13, nothing);
    desktop.Captured(23);
  }
  {
    SCOPED_TRACE("against the copy stopped");
    desktop.SignalCopy(SIGSTOP);
    auto stopped = desktop.StartCapture();
    EXPECT_EQ(stopped.process->Wait(20000), 1) << "it did not give up within its bound";
    EXPECT_EQ(stopped.Out(), "");
    EXPECT_NE(stopped.Err().find("did not take the request within 5 s"), std::string::npos) << stopped.Err();
    desktop.WhileStopped();
    desktop.SignalCopy(SIGCONT);
    // The request it took on going on was dropped: the next one takes the
    // number it would have had.
    ExpectOne(desktop, 23);
    EXPECT_FALSE(std::filesystem::exists(desktop.File(24))) << "a request given up on was captured";
    desktop.Captured(24);
  }
  desktop.BeforeTheEnd(24);
  desktop.EndCopy();
  desktop.AfterTheEnd();
}
