// Timings of one figure, gathered over several rounds, and the order
// statistics taken from them.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace ostrel::bench {

class Samples {
 public:
  void Add(double value) { values_.push_back(value); }
  void Add(std::chrono::nanoseconds elapsed) { Add(static_cast<double>(elapsed.count()) / 1000.0); }
  void Append(const Samples& other) { values_.insert(values_.end(), other.values_.begin(), other.values_.end()); }

  std::size_t Size() const { return values_.size(); }
  bool Empty() const { return values_.empty(); }
  // Nearest-rank percentile, p in [0, 100]; 0 when there are no samples.
  double Percentile(double p) const;
  double Median() const { return Percentile(50); }

 private:
  std::vector<double> values_;
};

}  // namespace ostrel::bench
