// Ctrl+C for a command that runs until the operator stops it (/trace): the
// interrupt is caught and remembered, so that the command ends cleanly,
// its files closed, instead of being killed.
#pragma once

namespace ostrel::platform {

// From now on an interrupt (SIGINT or SIGTERM; Ctrl+C, Ctrl+Break or the
// console closing) only sets the flag that Interrupted reads.
void CatchInterrupt();
bool Interrupted();

}  // namespace ostrel::platform
