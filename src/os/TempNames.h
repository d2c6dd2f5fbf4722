#pragma once

#include <string>
#include <string_view>

// The names of the temporary files that replace a file atomically, the same on
// every system: ".<name>.<process id>.<counter>.tmp" beside the file, so that a
// later writer can tell its own kind of leftovers and whose they were.
namespace os {

std::string TempFileName(const std::string& name, unsigned long processId, unsigned counter);

// The writer's process id in a temporary file's name, or 0 when entry is not a
// temporary file of name.
unsigned long TempFileOwner(std::string_view entry, const std::string& name);

}  // namespace os
