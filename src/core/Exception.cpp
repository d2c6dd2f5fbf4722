/*
 * Holds an error's message and punctuates it for display.
 */
#include "core/Exception.h"

#include <utility>

Exception::Exception(std::string message) : message_(std::move(message)) {}

const char* Exception::what() const noexcept { return message_.c_str(); }

std::string ErrorBoxText(const std::string& message) {
  // Unsigned, so UTF-8 bytes also sort after '.'; "Failed" becomes "Failed.", "Failed!" stays.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}
