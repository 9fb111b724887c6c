// Timers of about a millisecond for as long as the object lives. A Modbus
// line must stay silent 1.75 ms to 4 ms before each send, and Windows' timers
// tick every 15.6 ms by default, which would stretch every transaction by up
// to a tick; Linux timers are that fine already and need nothing.
#pragma once

namespace ostrel::platform {

class FineTimers {
 public:
  FineTimers();
  ~FineTimers();
  FineTimers(const FineTimers&) = delete;
  FineTimers& operator=(const FineTimers&) = delete;

 private:
  bool granted_ = false;
};

}  // namespace ostrel::platform
