#pragma once

// What both capture benchmarks share: medians with their spread, timing a
// command, and the table rows they print.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Process.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
  double median, p10, p90;
};

inline Stats Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5))]; };
  return {at(0.5), at(0.1), at(0.9)};
}

inline std::string Fmt(const Stats& s) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f (%.1f–%.1f)", s.median, s.p10, s.p90);
  return buffer;
}

inline std::vector<double> TimeCommand(const std::vector<std::string>& argv, int count,
                                       const std::function<void()>& after) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    const auto t0 = Clock::now();
    Process p(argv);
    p.Wait(60000);
    times.push_back(Ms(Clock::now() - t0));
    after();
  }
  return times;
}

inline void Row(const std::string& size, const std::string& what, const std::string& value,
                const std::string& note = "") {
  std::printf("| %s | %s | %s | %s |\n", size.c_str(), what.c_str(), value.c_str(), note.c_str());
  std::fflush(stdout);
}

}  // namespace bench
