#pragma once

// What both capture benchmarks share: medians with their spread, timing a
// command, and the table rows they print.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Process.h"
#include "TempDir.h"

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

// Where of(the samples' medians) lies with 95 % confidence, for samples taken
// apart: the 2.5th and 97.5th percentiles of it over resamples of each sample
// on its own (the same seed each run).
inline std::pair<double, double> MedianInterval(const std::vector<const std::vector<double>*>& samples,
                                                const std::function<double(const std::vector<double>&)>& of) {
  for (const std::vector<double>* v : samples)
    if (v->empty()) return {0, 0};
  std::mt19937 random(1);
  std::vector<double> values, medians(samples.size()), resample;
  for (int i = 0; i < 2000; ++i) {
    for (std::size_t k = 0; k < samples.size(); ++k) {
      const std::vector<double>& v = *samples[k];
      std::uniform_int_distribution<std::size_t> pick(0, v.size() - 1);
      resample.resize(v.size());
      for (double& x : resample) x = v[pick(random)];
      medians[k] = Summarise(resample).median;
    }
    values.push_back(of(medians));
  }
  std::sort(values.begin(), values.end());
  return {values[values.size() * 25 / 1000], values[values.size() * 975 / 1000]};
}

// Where the median of v lies with 95 % confidence.
inline std::pair<double, double> MedianInterval(const std::vector<double>& v) {
  return MedianInterval({&v}, [](const std::vector<double>& m) { return m[0]; });
}

inline std::string Fmt(const Stats& s) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f (%.1f–%.1f)", s.median, s.p10, s.p90);
  return buffer;
}

// Runs argv (with env added) count times and returns the wall-clock times in
// ms; after runs after each. A run that fails (an exit code other than 0, or
// done saying its work is not there) ends the measuring with nothing, said on
// standard error: a failing command is never timed.
inline std::vector<double> TimeCommand(const std::vector<std::string>& argv, int count,
                                       const std::function<void()>& after, const std::function<bool()>& done = {},
                                       const std::vector<std::string>& env = {}) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    const auto t0 = Clock::now();
    Process p(argv, env);
    const std::optional<int> code = p.Wait(60000);
    times.push_back(Ms(Clock::now() - t0));
    if (code != 0 || (done && !done())) {
      std::string command;
      for (const auto& word : argv) command += " " + word;
      std::fprintf(stderr, "bench:%s failed (exit code %d)\n", command.c_str(), code.value_or(-1));
      return {};
    }
    after();
  }
  return times;
}

// The median and spread of times, or "failed" when there are none.
inline std::string FmtTimes(const std::vector<double>& times) {
  return times.empty() ? "failed" : Fmt(Summarise(times));
}

// Whether path holds a whole JPEG file (its end marker last).
inline bool WholeJpeg(const std::string& path) {
  const std::string data = ReadFile(path);
  return data.size() > 4 && data.compare(0, 2, "\xff\xd8") == 0 && data.compare(data.size() - 2, 2, "\xff\xd9") == 0;
}

// A ratio or difference for a row, with so many decimals.
inline std::string Fixed(double value, int decimals = 2) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Where the ratio of the medians of a and b, taken apart, lies with 95 %
// confidence (see MedianInterval), as a row's note says it.
inline std::string RatioInterval(const std::vector<double>& a, const std::vector<double>& b) {
  const auto [low, high] = MedianInterval({&a, &b}, [](const std::vector<double>& m) { return m[0] / m[1]; });
  return "95 % interval " + Fixed(low) + "–" + Fixed(high);
}

// One run of argv as a script sees it, `$(vorn --capture)`: from the start
// to the end of what it writes on its standard output (a pipe) and its own
// end, in ms; nullopt when it fails or done says its work is not there.
inline std::optional<double> ScriptRun(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                const std::function<bool()>& done) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  const auto t0 = Clock::now();
  Process p(argv, env, {{pipeFds[1], 1}});
  close(pipeFds[1]);
  char buffer[4096];
  while (read(pipeFds[0], buffer, sizeof buffer) > 0) {
  }
  close(pipeFds[0]);
  const std::optional<int> code = p.Wait(60000);
  const double ms = Ms(Clock::now() - t0);
  if (code != 0 || (done && !done())) return std::nullopt;
  return ms;
}

// Runs a and b in turn, count times each, after after each run: their times in ms,
// or none when one failed (said on standard error).
inline std::pair<std::vector<double>, std::vector<double>> InTurn(const std::function<std::optional<double>()>& a,
                                                           const std::function<std::optional<double>()>& b, int count,
                                                           const std::function<void()>& after) {
  std::vector<double> as, bs;
  for (int i = 0; i < count; ++i) {
    const auto one = a();
    after();
    const auto two = b();
    after();
    if (!one || !two) {
      std::fprintf(stderr, "bench: a run in turn failed (%s)\n", one ? "the second" : "the first");
      return {};
    }
    as.push_back(*one);
    bs.push_back(*two);
  }
  return {as, bs};
}

inline void Row(const std::string& size, const std::string& what, const std::string& value,
                const std::string& note = "") {
  std::printf("| %s | %s | %s | %s |\n", size.c_str(), what.c_str(), value.c_str(), note.c_str());
  std::fflush(stdout);
}

}  // namespace bench
