/*
 * Builds the hidden names that files are written under until complete, and takes such a name apart
 * again to recover the final name and the writer's process id.
 */
#include "os/TempNames.h"

#include <cstdint>
#include <mutex>
#include <random>

namespace os {

namespace {

std::uint64_t RandomNumber() {
  static std::mutex mutex;
  static std::mt19937_64 generator = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  // The generator is shared by all threads and changes with each draw, so draws take turns.
  const std::lock_guard lock(mutex);
  return generator();
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string TempFileName(const std::string& name, unsigned long processId) {
  return "." + name + "." + std::to_string(processId) + "." + std::to_string(RandomNumber()) + ".tmp";
}

std::string TempFileTarget(std::string_view entry, unsigned long& owner) {
  owner = 0;
  constexpr std::string_view suffix = ".tmp";
  if (entry.size() <= 1 + suffix.size() || entry[0] != '.' || entry.substr(entry.size() - suffix.size()) != suffix)
    return "";
  const std::string_view rest = entry.substr(1, entry.size() - 1 - suffix.size());
  const auto numberDot = rest.rfind('.');
  // A 64-bit number has at most 20 digits; 21 counts its dot too.
  if (numberDot == std::string_view::npos || numberDot == 0 || !AllDigits(rest.substr(numberDot + 1)) ||
      rest.size() - numberDot > 21)
    return "";
  // Searching from the right keeps dots inside the name: ".a.txt.12.345.tmp" gives "a.txt" and
  // owner 12.
  const auto pidDot = rest.rfind('.', numberDot - 1);
  if (pidDot == std::string_view::npos || pidDot == 0) return "";
  const std::string_view pid = rest.substr(pidDot + 1, numberDot - pidDot - 1);
  // Nine digits fit an unsigned long, so stoul cannot throw.
  if (!AllDigits(pid) || pid.size() > 9) return "";
  owner = std::stoul(std::string(pid));
  return std::string(rest.substr(0, pidDot));
}

}  // namespace os
