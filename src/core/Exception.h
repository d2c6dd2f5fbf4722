#pragma once

#include <exception>
#include <string>

// Messages that several parts give.
inline constexpr const char* kNoCanvas = "Canvas does not allow drawing";  // the screen cannot be read
inline constexpr const char* kNoTrayIcon = "Cannot create shell notification icon";
// Neither the help file nor its pages could be shown: no viewer, no browser.
inline constexpr const char* kHelpNotShown =
    "Cannot show the help: this desktop has no program that opens Vorn.chm or web pages";

// The base of every error the program reports to the user. Its message is shown
// as it stands in the error box.
class Exception : public std::exception {
public:
  explicit Exception(std::string message);
  const char* what() const noexcept override;
  const std::string& Message() const noexcept { return message_; }

private:
  std::string message_;
};

// A folder that cannot be entered or read.
class EInOutError : public Exception {
public:
  using Exception::Exception;
};

// A write to an INI file that did not take place.
class EIniFileException : public Exception {
public:
  using Exception::Exception;
};

// The text of the error box that shows message: the message, with a full stop
// added when its last character sorts after ".".
std::string ErrorBoxText(const std::string& message);
