// The tests write to sockets that the service may have closed: such a write
// must fail, not end the test program.
#include <csignal>

namespace {

[[maybe_unused]] const auto kPreviousSigpipeHandler = std::signal(SIGPIPE, SIG_IGN);

}  // namespace
