#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

// The name of capture file number index: destination followed directly by "%0.8d.jpg".
std::string CaptureFileName(const std::string& destination, std::int32_t index);

// Writes one capture as the first free numbered file at or above nextIndex and
// leaves nextIndex one above the number taken. A name that exists as a file is
// skipped, also when it appears between the probe and the creation; nothing is
// ever overwritten. encode runs once the first free name is known and its file
// can be made, or, when the first name probed is taken, while the folder is
// read; whatever fails after the file is made leaves no file. A failed capture
// leaves nextIndex on the first free number, unless something other than a
// file (a folder, a dangling link) holds that name: then it is passed over.
// Each call reads the folder once, beside the rest, and removes what writers
// killed mid-capture left there; names after a taken one are looked up in that
// listing. Returns the name written; throws Exception.
std::string SaveNumberedFile(const std::string& destination, std::int32_t& nextIndex,
                             const std::function<std::span<const std::uint8_t>()>& encode);
