#include "platform/fine_timers.h"

namespace ostrel::platform {

// Timers here wake within microseconds of their time already.
FineTimers::FineTimers() = default;

FineTimers::~FineTimers() = default;

}  // namespace ostrel::platform
