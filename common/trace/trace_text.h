// The trace's events as the command-line client prints them: one line
// each, in English like the program's other answers.
#pragma once

#include "trace/trace_event.h"

#include <cstddef>
#include <string>

namespace ostrel::trace {

struct TextOptions {
  // Bytes of a chunk shown; the rest are counted.
  std::size_t bytes_shown = 32;
  // The time of day in UTC instead of the machine's own time zone.
  bool utc = false;
};

// One line, without its line break.
std::string FormatEvent(const Event& event, const TextOptions& options = {});

// Whether /writes shows it: a gateway transaction whose request may change
// its slave, anything but a read.
bool IsWrite(const Event& event);

}  // namespace ostrel::trace
