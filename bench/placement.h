// Where the parties of a measurement run. On this kind of machine (two
// virtual cores) waking a party on the other core costs tens of
// microseconds, and where the scheduler puts the client, the relay and the
// peer changes from run to run; that swamps the relay's own cost in a round
// trip. Round trips over TCP are therefore measured with every party on one
// core. Round trips through a pseudo-terminal are not: the terminal hands
// bytes on in a kernel worker that may run on either core whatever the
// parties' placement, and pinning them only makes that worker's wake-ups
// cross cores more often. Those, and streams, which need both cores, run
// wherever the scheduler likes.
#pragma once

namespace ostrel::bench {

// The calling thread and every thread and process it starts from now on.
void RunOnOneCore();
void RunOnAllCores();

}  // namespace ostrel::bench
