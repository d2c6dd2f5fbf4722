#pragma once

// Files and folders for the Windows tests.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// A fresh folder of the test's own, removed with everything in it.
class TempFolder {
public:
  TempFolder() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("vorn-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // With a trailing backslash, as destination texts hold it.
  std::string Folder() const { return path_.string() + "\\"; }
  std::string operator/(const std::string& name) const { return Folder() + name; }
  std::size_t Entries() const { return std::size_t(std::distance(std::filesystem::directory_iterator(path_), {})); }

private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
