#pragma once

// Errors that reach the user: every handler of either UI runs under Guarded.
#include <exception>
#include <functional>
#include <string>

// Shows message in a modal error box titled "Vorn" with an error icon and an
// OK button, the text as ErrorBoxText gives it. Each UI has its own.
void ShowException(const std::string& message);
// The same from any thread: the box comes up on the UI's thread, once what
// runs there now is done.
void ShowExceptionLater(const std::string& message);
// Runs action on the UI's thread once what runs there now is done; callable
// from any thread. With afterMs, not before that many milliseconds have
// passed (from the UI's thread only). Each UI has its own.
void RunLater(std::function<void()> action, int afterMs = 0);

// Runs action; whatever it throws is shown as an error box and goes no further.
// An Exception or std::exception shows its message, any other value an empty one.
template <typename Action>
void Guarded(Action&& action) noexcept {
  try {
    action();
  } catch (const std::exception& error) {
    ShowException(error.what());
  } catch (...) {
    ShowException("");
  }
}
