// `ostrel /status /prometheus`: the status snapshot (status_snapshot.h) in
// Prometheus' text exposition format, for node_exporter's or
// windows_exporter's textfile collector. No time stamps (the collectors
// refuse them), base units, and per-entry series labelled by incoming port
// and target, never by entry number, which shifts when lines are inserted.
// No series per client: their number has no bound.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace ostrel::control {

// The metrics of a running service. Fields missing from the snapshot (a
// service of another version) leave their series out; the rest still goes.
std::string StatusPrometheus(const nlohmann::json& status);

// What is printed when no status came: ostrel_up 0 alone, so that a file
// left from an earlier run never claims a healthy gateway.
std::string PrometheusDown();

}  // namespace ostrel::control
