#pragma once

#include <functional>
#include <string>

#include "core/Exception.h"

// The message of the Exception that action throws; "" when it throws none.
inline std::string ThrownMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& error) {
    return error.Message();
  }
  return "";
}
