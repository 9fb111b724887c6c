#include "platform/fine_timers.h"

#include <windows.h>
#include <timeapi.h>

namespace ostrel::platform {

// The system keeps the finest period any process asked for; each request is
// given back once, so the system's timer returns to its tick when the
// service no longer runs a gateway.
FineTimers::FineTimers() : granted_(timeBeginPeriod(1) == TIMERR_NOERROR) {}

FineTimers::~FineTimers() {
  if (granted_) timeEndPeriod(1);
}

}  // namespace ostrel::platform
