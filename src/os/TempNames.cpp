#include "os/TempNames.h"

namespace os {

std::string TempFileName(const std::string& name, unsigned long processId, unsigned counter) {
  return "." + name + "." + std::to_string(processId) + "." + std::to_string(counter) + ".tmp";
}

unsigned long TempFileOwner(std::string_view entry, const std::string& name) {
  const std::string prefix = "." + name + ".";
  constexpr std::string_view suffix = ".tmp";
  if (entry.size() <= prefix.size() + suffix.size() || entry.substr(0, prefix.size()) != prefix ||
      entry.substr(entry.size() - suffix.size()) != suffix)
    return 0;
  const std::string_view middle = entry.substr(prefix.size(), entry.size() - prefix.size() - suffix.size());
  const auto dot = middle.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 9 || dot + 1 == middle.size() ||
      middle.find('.', dot + 1) != std::string_view::npos ||
      middle.find_first_not_of("0123456789.") != std::string_view::npos)
    return 0;
  return std::stoul(std::string(middle.substr(0, dot)));
}

}  // namespace os
