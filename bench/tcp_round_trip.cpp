// An 8-byte message from a device-side client to a server-side client that
// answers at once, and back: through a TCP entry, through socat listening
// on both ports, through the bare relay, and over one direct connection.
#include "relays.h"
#include "round_trip.h"
#include "scenarios.h"

namespace ostrel::bench {

void MeasureTcpRoundTrip(const Sizes& sizes, Report& report) {
  const TcpComparison relays;
  const auto receivers = relays.Receivers();
  const Answerer ours_answer({receivers[0]});
  const Answerer socat_answer({receivers[1]});
  const Answerer direct_answer({receivers[2]});
  const Answerer bare_answer({receivers[3]});
  const auto senders = relays.Senders();
  MeasureRoundTrips(sizes, senders, {relays.OursPid(), relays.SocatPid(), relays.BarePid()}, "Round trip, TCP entry",
                    "direct connection", report);
}

}  // namespace ostrel::bench
