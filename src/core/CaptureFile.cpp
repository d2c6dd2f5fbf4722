#include "core/CaptureFile.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "core/Exception.h"
#include "os/FileSystem.h"
#include "text/TextHelpers.h"

std::string CaptureFileName(const std::string& destination, std::int32_t index) {
  // At least eight digits, zero-padded; the 0 flag adds nothing to the precision.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
  return destination + FormatText("%0.8d.jpg", index);
#pragma GCC diagnostic pop
}

namespace {

const std::error_code kTaken = std::make_error_code(std::errc::file_exists);

[[noreturn]] void CannotCreate(const std::string& name, std::error_code error) {
  throw Exception(
      FormatText("Cannot create file \"%s\". %s", os::AbsolutePath(name).c_str(), os::ErrorText(error).c_str()));
}

// What one capture knows of its folder. Usually the first name probed is free
// and one look decides. Once a name is found taken, the folder is read and
// later names are looked up in that listing, so a folder of many numbered
// files costs one read, not one look per file. Reading it also removes what
// writers killed mid-capture left behind: hidden files of capture names whose
// process is gone, and the empty file that reserved such a name.
class CaptureFolder {
public:
  explicit CaptureFolder(const std::string& destination)
      : destination_(destination), folder_(os::FolderPart(destination)), prefix_(destination.substr(folder_.size())) {}

  bool IsRead() const { return read_; }

  // Whether number's name is an existing file (a regular file or a link to one).
  bool IsExistingFile(std::int32_t index) const {
    if (read_) {
      const auto found = std::lower_bound(numbers_.begin(), numbers_.end(), std::make_pair(index, -1));
      if (found == numbers_.end() || found->first != index) return false;
      if (found->second >= 0) return found->second == 1;
    }
    return os::IsExistingFile(CaptureFileName(destination_, index));
  }

  // How many taken names a search may pass: as many as the folder held and a
  // few taken meanwhile. A file system that reports every name as taken ends
  // the search with an error instead of an endless one.
  std::size_t TakenLimit() const { return limit_; }

  void Read() {
    read_ = true;
    std::size_t count = 0;
    std::vector<std::pair<std::string, std::string>> leftovers;  // hidden file, the name it was to become
    std::set<std::string> inProgress;                            // names live writers are writing
    const bool listed = os::ListFolder(folder_, [&](std::string_view entry, int kind) {
      ++count;
      std::string target;
      if (const auto number = NumberOf(entry))
        numbers_.emplace_back(*number, kind);
      else if (kind != 0 && entry.front() == '.' && os::IsLeftoverTempFile(entry, target) && NumberOf(target))
        leftovers.emplace_back(entry, target);
      else if (!target.empty())
        inProgress.insert(target);
    });
    if (!listed) {
      read_ = false;  // unreadable folder: each name is looked at on its own
      return;
    }
    limit_ = count + kNamesTakenMeanwhile;
    for (const auto& [entry, target] : leftovers) {
      os::RemoveRegularFile(folder_ + entry);
      if (!inProgress.count(target) && !os::RemoveEmptyFile(folder_ + target)) {
        const auto number = *NumberOf(target);
        std::erase_if(numbers_, [number](const auto& n) { return n.first == number; });
      }
    }
    std::sort(numbers_.begin(), numbers_.end());
  }

private:
  // The number whose capture file has exactly this name, if any: the prefix,
  // then at least eight digits, no leading zero beyond eight, then ".jpg".
  std::optional<std::int32_t> NumberOf(std::string_view entry) const {
    constexpr std::string_view suffix = ".jpg";
    if (entry.size() < prefix_.size() + 8 + suffix.size() || entry.compare(0, prefix_.size(), prefix_) != 0 ||
        entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
      return std::nullopt;
    const std::size_t digits = entry.size() - prefix_.size() - suffix.size();
    if (digits > 10 || (digits > 8 && entry[prefix_.size()] == '0')) return std::nullopt;
    std::int64_t value = 0;
    for (std::size_t i = prefix_.size(); i < prefix_.size() + digits; ++i) {
      if (entry[i] < '0' || entry[i] > '9') return std::nullopt;
      value = value * 10 + (entry[i] - '0');
    }
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(value);
  }

  // Names that other programs may create while a capture is being saved.
  static constexpr std::size_t kNamesTakenMeanwhile = 1024;

  std::string destination_;
  std::string folder_;
  std::string prefix_;
  bool read_ = false;
  std::vector<std::pair<std::int32_t, int>> numbers_;  // numbered names in the folder and their kind, by number
  std::size_t limit_ = kNamesTakenMeanwhile;
};

// The number after index; there is none after the largest.
std::int32_t After(const std::string& destination, std::int32_t index) {
  if (index == std::numeric_limits<std::int32_t>::max())
    throw Exception(FormatText("No free file number left for \"%s\"",
                               os::AbsolutePath(CaptureFileName(destination, index)).c_str()));
  return index + 1;
}

}  // namespace

std::string SaveNumberedFile(const std::string& destination, std::int32_t& nextIndex,
                             const std::function<std::span<const std::uint8_t>()>& encode) {
  CaptureFolder folder(destination);
  std::optional<os::NewFile> file;
  std::int32_t index = nextIndex;
  std::size_t taken = 0;
  const auto passTaken = [&] {
    if (++taken > folder.TakenLimit()) CannotCreate(CaptureFileName(destination, index), kTaken);
    index = After(destination, index);
  };
  for (;;) {
    if (folder.IsExistingFile(index)) {
      if (folder.IsRead())
        passTaken();
      else
        folder.Read();  // which may also clear that name: look again
      continue;
    }
    const std::string name = CaptureFileName(destination, index);
    const std::int32_t after = After(destination, index);
    // Anything else of that name (a folder, a dangling link) stops the capture
    // and that number is passed over from then on. A failure that is not the
    // name's (a missing folder, a full disk) leaves the number free.
    if (const std::error_code status = os::LookUpName(name); status != std::errc::no_such_file_or_directory) {
      if (!status && os::IsExistingFile(name)) {
        passTaken();  // taken since the folder was read
        continue;
      }
      if (!status) nextIndex = after;
      CannotCreate(name, status ? status : kTaken);
    }
    nextIndex = index;
    if (!file) {
      file.emplace(name);
      if (!file->IsOpen()) CannotCreate(name, file->Error());
      // Whatever fails from here on leaves no file behind.
      const auto data = encode();
      if (const std::error_code error = file->WriteAll(data.data(), data.size()))
        throw Exception(
            FormatText("Cannot write file \"%s\". %s", os::AbsolutePath(name).c_str(), os::ErrorText(error).c_str()));
    }
    if (const std::error_code error = file->Commit(name)) {
      if (!os::IsAlreadyExists(error) || !os::IsExistingFile(name)) CannotCreate(name, error);
      passTaken();  // taken meanwhile: the finished picture takes the next free number
      continue;
    }
    nextIndex = after;
    if (!folder.IsRead()) folder.Read();
    return name;
  }
}
