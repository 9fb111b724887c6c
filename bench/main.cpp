// ostrel_bench: measures ostrel next to socat and a direct connection on
// 127.0.0.1 and writes the table, its CSV and the latency distributions.
//
//   ostrel_bench [--smoke] [--only tcp,serial,bulk,fanout,scale,trace] --out DIR
#include <sys/utsname.h>

#include <csignal>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "placement.h"
#include "process_usage.h"
#include "relays.h"
#include "scenarios.h"

namespace {

using namespace ostrel::bench;

struct Options {
  bool smoke = false;
  std::set<std::string> only;
  std::filesystem::path out;
};

struct Scenario {
  const char* name;
  std::function<void(const Sizes&, Report&)> measure;
  bool one_core;  // see placement.h
};

const std::vector<Scenario> kScenarios = {
    {"tcp", MeasureTcpRoundTrip, true}, {"serial", MeasureSerialRoundTrip, false},
    {"bulk", MeasureBulk, false},       {"fanout", MeasureFanOut, false},
    {"scale", MeasureScale, true},      {"trace", MeasureTraceCost, false},
};

Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--smoke") {
      options.smoke = true;
    } else if (arg == "--out" && i + 1 < argc) {
      options.out = argv[++i];
    } else if (arg == "--only" && i + 1 < argc) {
      std::istringstream list(argv[++i]);
      for (std::string name; std::getline(list, name, ',');) options.only.insert(name);
    } else {
      throw std::invalid_argument("usage: ostrel_bench [--smoke] [--only tcp,serial,bulk,fanout,scale,trace] --out DIR");
    }
  }
  if (options.out.empty()) throw std::invalid_argument("--out DIR is required");
  return options;
}

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown CPU";
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d", std::localtime(&now));
  return text;
}

// Other work on the machine shows in every figure; the run records how much
// there was when it began.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one_minute = "?";
  in >> one_minute;
  return one_minute;
}

std::string Machine(const Sizes& sizes, const std::string& load_at_start) {
  utsname u{};
  ::uname(&u);
  std::ostringstream out;
  out << Today() << ", " << CpuModel() << ", " << std::thread::hardware_concurrency() << " cores, Linux " << u.release
      << " (load average " << load_at_start << " at the start, " << LoadAverage()
      << " at the end), ostrel Release build, " << SocatVersion() << ". Round trips: " << sizes.round_trips
      << " per figure in " << sizes.rounds << " interleaved rounds after " << sizes.warm_up
      << " to warm up; TCP round trips with every party on one core, the rest on all cores.";
  return out.str();
}

void Write(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = Parse(argc, argv);
    const Sizes sizes = options.smoke ? SmokeSizes() : FullSizes();
    std::signal(SIGPIPE, SIG_IGN);
    RaiseOpenFileLimit();
    const std::string load = LoadAverage();

    Report report;
    for (const auto& scenario : kScenarios) {
      if (!options.only.empty() && !options.only.contains(scenario.name)) continue;
      std::cerr << "measuring " << scenario.name << "...\n";
      if (scenario.one_core) {
        RunOnOneCore();
      } else {
        RunOnAllCores();
      }
      scenario.measure(sizes, report);
    }

    const std::string machine = Machine(sizes, load);
    std::cout << machine << "\n\n" << report.Text();
    std::filesystem::create_directories(options.out);
    Write(options.out / "results.csv", report.Csv());
    Write(options.out / "results.md", machine + "\n\n" + report.Markdown());
    Write(options.out / "latency_quantiles.csv", report.QuantilesCsv());
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "ostrel_bench: " << e.what() << '\n';
    return 1;
  }
}
