// The results of a run: one line per figure with ostrel, socat, the bare
// relay and the floor side by side, ostrel's ratios to each and the target,
// as a text table, markdown and CSV; and the latency distributions behind
// the chart.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "samples.h"

namespace ostrel::bench {

struct Figure {
  std::string name{};  // with its unit
  std::optional<double> ours{};
  std::optional<double> socat{};
  std::optional<double> floor{};
  std::optional<double> bare{};
  int decimals = 1;
  std::string target{};  // empty when the figure has none
  std::optional<bool> met{};
};

// One latency distribution of the chart: panel is the scenario, label the
// relay.
struct Distribution {
  std::string panel;
  std::string label;
  Samples microseconds;
};

class Report {
 public:
  void Add(Figure figure) { figures_.push_back(std::move(figure)); }
  void Add(Distribution distribution) { distributions_.push_back(std::move(distribution)); }

  std::string Text() const;
  std::string Markdown() const;
  std::string Csv() const;
  // panel,label,percentile,microseconds: enough points for a smooth curve.
  std::string QuantilesCsv() const;

 private:
  std::vector<Figure> figures_;
  std::vector<Distribution> distributions_;
};

}  // namespace ostrel::bench
