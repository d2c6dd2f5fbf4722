#pragma once

#include <string>
#include <string_view>

// The names of the temporary files that become a file only once complete, the
// same on every system: ".<name>.<process id>.<random number>.tmp" beside the
// file. A later writer can tell its own kind of leftovers and whose they were;
// nobody else can tell the next name in advance and take it first.
namespace os {

std::string TempFileName(const std::string& name, unsigned long processId);

// When entry is such a temporary file: the name it was to become, and the
// writer's process id in owner. Empty (owner 0) otherwise.
std::string TempFileTarget(std::string_view entry, unsigned long& owner);

}  // namespace os
