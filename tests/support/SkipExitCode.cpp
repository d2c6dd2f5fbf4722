// Linked into every GoogleTest program: a run in which nothing failed but some
// test skipped ends with exit code 77, which ctest counts as skipped (see
// tests/CMakeLists.txt), instead of 0, which it counts as passed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

class SkipExitCode : public ::testing::EmptyTestEventListener {
  void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
    // Passed() also counts what failed outside any test (a suite's set-up).
    if (unit.Passed() && unit.skipped_test_count() > 0) {
      std::fflush(nullptr);
      std::exit(77);
    }
  }
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new SkipExitCode);
  return true;
}();

}  // namespace
