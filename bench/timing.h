#pragma once
// Repeated timings and their summary. The machine is shared, so a single run says little:
// every measurement is repeated and reported by its median with the fastest and slowest run.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

namespace bench {

struct Samples {
  std::vector<double> ms;  // one duration per run, in milliseconds, in run order

  double median() const {
    if (ms.empty()) return 0;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
  // The value below which `p` percent of the runs fall (nearest rank).
  double percentile(double p) const {
    if (ms.empty()) return 0;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100 * sorted.size()));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
  }
  double min() const { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
  double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

inline double elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

// Runs `prepare` (untimed, may be empty) then `run` (timed), `runs` times.
inline Samples measure(std::size_t runs, const std::function<void()>& run,
                       const std::function<void()>& prepare = {}) {
  Samples samples;
  for (std::size_t i = 0; i < runs; ++i) {
    if (prepare) prepare();
    const auto start = std::chrono::steady_clock::now();
    run();
    samples.ms.push_back(elapsed_ms(start));
  }
  return samples;
}

}  // namespace bench
