#include "placement.h"

#include <sched.h>

#include <stdexcept>
#include <thread>

namespace ostrel::bench {

namespace {

void RunOn(int cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c = 0; c < cores; ++c) CPU_SET(c, &set);
  if (::sched_setaffinity(0, sizeof set, &set) != 0) throw std::runtime_error("sched_setaffinity failed");
}

}  // namespace

void RunOnOneCore() { RunOn(1); }

void RunOnAllCores() { RunOn(static_cast<int>(std::thread::hardware_concurrency())); }

}  // namespace ostrel::bench
