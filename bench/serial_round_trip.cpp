// A client on the device-side port polls a device on a pseudo-terminal that
// answers every 8-byte message at once: through a serial entry, through
// socat relaying TCP to the terminal, and straight into the terminal.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

#include "relays.h"
#include "round_trip.h"
#include "scenarios.h"

namespace ostrel::bench {

namespace {

// The terminal's own side, opened as a program on this computer would; the
// device set it raw already.
class TerminalEnd {
 public:
  explicit TerminalEnd(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
  }
  ~TerminalEnd() { ::close(fd_); }
  TerminalEnd(const TerminalEnd&) = delete;
  TerminalEnd& operator=(const TerminalEnd&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

void MeasureSerialRoundTrip(const Sizes& sizes, Report& report) {
  using namespace std::chrono_literals;
  // One terminal each, alike, so that the relays can stay open side by side
  // and every one opens its device exclusively.
  test::PtyDevice ours_device;
  test::PtyDevice socat_device;
  test::PtyDevice direct_device;

  const auto ours_port = ReservePorts(1);
  OurRelay ours(SerialEntryLine(ours_port, ours_device.SlavePath()));
  ours.Start();
  test::TcpClient ours_client(ours_port);
  test::WaitUntilAccepted(ours_port);

  const auto socat_port = ReservePorts(1);
  SocatRelay socat(SocatListen(socat_port), socat_device.SlavePath() + ",rawer");
  test::TcpClient socat_client(socat_port, 10s);

  const TerminalEnd direct(direct_device.SlavePath());

  const PtyAnswerer ours_answer(ours_device);
  const PtyAnswerer socat_answer(socat_device);
  const PtyAnswerer direct_answer(direct_device);
  const std::array<int, 3> senders{ours_client.Fd(), socat_client.Fd(), direct.Fd()};
  MeasureRoundTrips(sizes, senders, {ours.Pid(), socat.Pid(), std::nullopt}, "Round trip, serial entry (pty)",
                    "pty alone", report);
}

}  // namespace ostrel::bench
