#include "core/CaptureFile.h"

#include <limits>

#include "core/Exception.h"
#include "core/FileSystem.h"
#include "text/TextHelpers.h"

std::string CaptureFileName(const std::string& destination, std::int32_t index) {
  // At least eight digits, zero-padded; the 0 flag adds nothing to the precision.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
  return destination + FormatText("%0.8d.jpg", index);
#pragma GCC diagnostic pop
}

namespace {

// The next number to probe; the counter stops short of its limit instead of wrapping.
void Advance(std::int32_t& nextIndex, const std::string& destination) {
  if (nextIndex == std::numeric_limits<std::int32_t>::max())
    throw Exception(FormatText("No free file number left for \"%s\"",
                               vornfs::AbsolutePath(CaptureFileName(destination, nextIndex)).c_str()));
  ++nextIndex;
}

}  // namespace

std::string SaveNumberedFile(const std::string& destination, std::int32_t& nextIndex,
                             const std::function<std::span<const std::uint8_t>()>& encode) {
  for (;;) {
    while (vornfs::IsExistingFile(CaptureFileName(destination, nextIndex))) Advance(nextIndex, destination);

    const std::string name = CaptureFileName(destination, nextIndex);
    Advance(nextIndex, destination);

    vornfs::NewFile file(name);
    if (!file.IsOpen()) {
      // Another program took the name after the probe: move on to the next number.
      if (vornfs::IsAlreadyExists(file.Error()) && vornfs::IsExistingFile(name)) continue;
      throw Exception(FormatText("Cannot create file \"%s\". %s", vornfs::AbsolutePath(name).c_str(),
                                 vornfs::ErrorText(file.Error()).c_str()));
    }

    int error = 0;
    try {
      const auto data = encode();
      error = file.WriteAll(data.data(), data.size());
      if (error == 0) error = file.Close();
    } catch (...) {
      file.Close();
      vornfs::RemoveFile(name);
      throw;
    }
    if (error != 0) {
      file.Close();
      vornfs::RemoveFile(name);
      throw Exception(FormatText("Cannot write file \"%s\". %s", vornfs::AbsolutePath(name).c_str(),
                                 vornfs::ErrorText(error).c_str()));
    }
    return name;
  }
}
