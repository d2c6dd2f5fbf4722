#include "core/CaptureFile.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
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

// What one capture knows of its folder. The folder is read once a capture,
// in a thread of its own from the start, so that reading a crowded folder
// goes on while the picture is made. Usually the first name probed is free and
// one look decides; once a name is found taken, the listing is waited for and
// later names are looked up in it, so a folder of many numbered files costs
// one read, not one look per file. Reading it also removes what writers
// killed mid-capture left behind: hidden files of capture names whose process
// is gone, and the empty file that reserved such a name.
class CaptureFolder {
public:
  CaptureFolder(const std::string& destination, std::int32_t first)
      : destination_(destination),
        folder_(os::FolderPart(destination)),
        prefix_(destination.substr(folder_.size())),
        first_(first) {
    try {
      reader_ = std::thread([this] { ReadQuietly(); });
    } catch (const std::system_error&) {
      // No thread: the folder is read when it is waited for.
    }
  }
  ~CaptureFolder() {
    if (reader_.joinable()) reader_.join();
  }
  CaptureFolder(const CaptureFolder&) = delete;
  CaptureFolder& operator=(const CaptureFolder&) = delete;

  // Until the folder has been read (and cleared of leftovers).
  void Wait() {
    if (waited_) return;
    if (reader_.joinable())
      reader_.join();
    else
      ReadQuietly();
    waited_ = true;
  }
  bool IsRead() const { return waited_ && listed_; }

  // Whether number's name is an existing file (a regular file or a link to
  // one): from the listing once it is waited for and holds that number, else
  // by a look of its own.
  bool IsExistingFile(std::int32_t index) const {
    if (const std::int8_t* kind = IsRead() ? KindOf(index) : nullptr) {
      if (*kind == kAbsent) return false;
      if (*kind >= 0) return *kind == 1;
    }
    return os::IsExistingFile(CaptureFileName(destination_, index));
  }

  // How many taken names a search may pass: as many as the folder held and a
  // few taken meanwhile. A file system that reports every name as taken ends
  // the search with an error instead of an endless one.
  std::size_t TakenLimit() const { return waited_ ? limit_ : kNamesTakenMeanwhile; }

private:
  void ReadQuietly() {
    try {
      Read();
    } catch (...) {
      listed_ = false;  // out of memory: each name is looked at on its own
    }
  }

  void Read() {
    std::size_t count = 0;
    std::vector<std::pair<std::int32_t, int>> numbers;           // numbered names at or above the first, and their kind
    std::vector<std::pair<std::string, std::string>> leftovers;  // hidden file, the name it was to become
    std::set<std::string> inProgress;                            // names live writers are writing
    listed_ = os::ListFolder(folder_, [&](std::string_view entry, int kind) {
      ++count;
      std::string target;
      if (const auto number = NumberOf(entry)) {
        if (*number >= first_) numbers.emplace_back(*number, kind);
      } else if (kind != 0 && entry.front() == '.' && os::IsLeftoverTempFile(entry, target) && NumberOf(target)) {
        leftovers.emplace_back(entry, target);
      } else if (!target.empty()) {
        inProgress.insert(target);
      }
    });
    if (!listed_) return;  // unreadable folder: each name is looked at on its own
    limit_ = count + kNamesTakenMeanwhile;
    // A search passes at most limit_ taken names, so only the numbers up to
    // there are kept, each in its place.
    kinds_.assign(std::size_t(std::min<std::int64_t>(
                      std::int64_t(limit_) + 1, std::int64_t(std::numeric_limits<std::int32_t>::max()) - first_ + 1)),
                  kAbsent);
    for (const auto& [number, kind] : numbers)
      if (std::int8_t* place = KindOf(number)) *place = std::int8_t(kind);
    for (const auto& [entry, target] : leftovers) {
      os::RemoveRegularFile(folder_ + entry);
      if (!inProgress.count(target) && !os::RemoveEmptyFile(folder_ + target))
        if (std::int8_t* place = KindOf(*NumberOf(target))) *place = kAbsent;
    }
  }

  // The listing's place for number, or null when it keeps none.
  const std::int8_t* KindOf(std::int32_t number) const {
    const std::int64_t offset = std::int64_t(number) - first_;
    return offset >= 0 && offset < std::int64_t(kinds_.size()) ? &kinds_[std::size_t(offset)] : nullptr;
  }
  std::int8_t* KindOf(std::int32_t number) {
    return const_cast<std::int8_t*>(static_cast<const CaptureFolder*>(this)->KindOf(number));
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
  // A number the listing does not hold; otherwise the kind ListFolder gives.
  static constexpr std::int8_t kAbsent = -2;

  std::string destination_;
  std::string folder_;
  std::string prefix_;
  std::int32_t first_;
  std::thread reader_;
  bool waited_ = false;             // the reader is done
  bool listed_ = false;             // set by the reader, looked at once it is done
  std::vector<std::int8_t> kinds_;  // the kinds of numbers first_, first_ + 1, ...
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
  CaptureFolder folder(destination, nextIndex);
  std::optional<os::NewFile> file;
  std::optional<std::span<const std::uint8_t>> data;
  std::int32_t index = nextIndex;
  std::size_t taken = 0;
  const auto passTaken = [&] {
    if (++taken > folder.TakenLimit()) CannotCreate(CaptureFileName(destination, index), kTaken);
    index = After(destination, index);
  };
  for (;;) {
    if (folder.IsExistingFile(index)) {
      if (folder.IsRead()) {
        passTaken();
      } else {
        // The picture is made while the folder is read; the listing may also
        // clear that name: look again.
        if (!data) data = encode();
        folder.Wait();
        if (!folder.IsRead()) passTaken();
      }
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
      if (!data) data = encode();
      if (const std::error_code error = file->WriteAll(data->data(), data->size()))
        throw Exception(
            FormatText("Cannot write file \"%s\". %s", os::AbsolutePath(name).c_str(), os::ErrorText(error).c_str()));
    }
    if (const std::error_code error = file->Commit(name)) {
      if (!os::IsAlreadyExists(error) || !os::IsExistingFile(name)) CannotCreate(name, error);
      passTaken();  // taken meanwhile: the finished picture takes the next free number
      continue;
    }
    nextIndex = after;
    folder.Wait();
    return name;
  }
}
