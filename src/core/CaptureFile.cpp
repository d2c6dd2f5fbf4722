#include "core/CaptureFile.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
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

// Finds the first number at or above the counter whose name is not an existing
// file. Usually the first name probed is free and one look decides. When it is
// taken, the folder is read once and the names that follow are looked up in
// that listing, so a folder of many numbered files costs one read, not one
// look per file. The search skips at most as many names as the folder held
// (and a few taken meanwhile): a file system that reports every name as taken
// ends it with an error instead of an endless search.
class NumberSearch {
public:
  explicit NumberSearch(const std::string& destination)
      : destination_(destination), folder_(os::FolderPart(destination)), prefix_(destination.substr(folder_.size())) {}

  // The name of the first free number; nextIndex is left on it.
  std::string FirstFree(std::int32_t& nextIndex) {
    for (;;) {
      if (!IsExistingFile(nextIndex)) return CaptureFileName(destination_, nextIndex);
      CountTaken(nextIndex);
      Advance(nextIndex);
    }
  }

  // Reads the folder now, removing what writers killed mid-capture left behind:
  // hidden temporary files of capture names whose process is gone.
  void ClearLeftovers() {
    if (!listed_) ReadFolder();
    for (const auto& entry : leftovers_) os::RemoveRegularFile(folder_ + entry);
    leftovers_.clear();
  }

  // Counts the name of a number found taken against the bound.
  void CountTaken(std::int32_t index) {
    if (!listed_) ReadFolder();
    if (++skipped_ > limit_) CannotCreate(CaptureFileName(destination_, index), kTaken);
  }

  void Advance(std::int32_t& nextIndex) const {
    if (nextIndex == std::numeric_limits<std::int32_t>::max())
      throw Exception(FormatText("No free file number left for \"%s\"",
                                 os::AbsolutePath(CaptureFileName(destination_, nextIndex)).c_str()));
    ++nextIndex;
  }

private:
  // Numbers are only ever asked for in rising order, so the sorted listing is
  // walked once.
  bool IsExistingFile(std::int32_t index) {
    if (listed_) {
      while (cursor_ < numbers_.size() && numbers_[cursor_].first < index) ++cursor_;
      if (cursor_ == numbers_.size() || numbers_[cursor_].first != index) return false;
      if (numbers_[cursor_].second >= 0) return numbers_[cursor_].second == 1;
    }
    return os::IsExistingFile(CaptureFileName(destination_, index));
  }

  void ReadFolder() {
    listed_ = true;
    std::size_t count = 0;
    std::string target;
    const bool read = os::ListFolder(folder_, [&](std::string_view entry, int kind) {
      ++count;
      if (const auto number = NumberOf(entry))
        numbers_.emplace_back(*number, kind);
      else if (kind != 0 && entry.front() == '.' && os::IsLeftoverTempFile(entry, target) && NumberOf(target))
        leftovers_.emplace_back(entry);
    });
    if (read) {
      std::sort(numbers_.begin(), numbers_.end());
      limit_ = count + kNamesTakenMeanwhile;
    } else {
      listed_ = false;  // unreadable folder: each name is looked at on its own
      limit_ = kNamesTakenMeanwhile;
    }
  }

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
  bool listed_ = false;
  std::vector<std::pair<std::int32_t, int>> numbers_;  // numbered names in the folder, by number
  std::vector<std::string> leftovers_;
  std::size_t cursor_ = 0;
  std::size_t skipped_ = 0;
  std::size_t limit_ = kNamesTakenMeanwhile;
};

}  // namespace

std::string SaveNumberedFile(const std::string& destination, std::int32_t& nextIndex,
                             const std::function<std::span<const std::uint8_t>()>& encode) {
  NumberSearch search(destination);
  // The first capture into a folder reads it once, leftovers and all; later
  // ones read it only when their number is taken.
  static std::string cleared;
  if (destination != cleared) {
    search.ClearLeftovers();
    cleared = destination;
  }
  for (;;) {
    std::string name = search.FirstFree(nextIndex);
    search.Advance(nextIndex);

    // Anything of that name (a folder, a dangling link), or a name that cannot
    // be looked up, stops the capture before anything is encoded.
    if (const std::error_code status = os::LookUpName(name); status != std::errc::no_such_file_or_directory) {
      if (!status && os::IsExistingFile(name)) {
        search.CountTaken(nextIndex - 1);  // taken meanwhile: on to the next number
        continue;
      }
      CannotCreate(name, status ? status : kTaken);
    }

    os::NewFile file(name);
    if (!file.IsOpen()) {
      // Another program took the name after the probe: move on to the next number.
      if (os::IsAlreadyExists(file.Error()) && os::IsExistingFile(name)) {
        search.CountTaken(nextIndex - 1);
        continue;
      }
      CannotCreate(name, file.Error());
    }

    // Whatever fails from here on leaves no file behind.
    const auto data = encode();
    if (const std::error_code error = file.WriteAll(data.data(), data.size()))
      throw Exception(
          FormatText("Cannot write file \"%s\". %s", os::AbsolutePath(name).c_str(), os::ErrorText(error).c_str()));
    for (;;) {
      const std::error_code error = file.Commit(name);
      if (!error) return name;
      if (!os::IsAlreadyExists(error) || !os::IsExistingFile(name)) CannotCreate(name, error);
      // The finished picture takes the next free number instead.
      search.CountTaken(nextIndex - 1);
      name = search.FirstFree(nextIndex);
      search.Advance(nextIndex);
    }
  }
}
