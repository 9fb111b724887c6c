#include "platform/spare_descriptor.h"

#include <array>
#include <fcntl.h>
#include <unistd.h>

namespace ostrel::platform {

namespace {

// Two: a log line needs its folder and its file. Touched only on the
// service's one thread.
std::array<int, 2> spares = {-1, -1};

}  // namespace

void HoldSpareDescriptor() {
  for (int& spare : spares) {
    if (spare < 0) spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
}

SpareDescriptorLoan::SpareDescriptorLoan() {
  for (int& spare : spares) {
    if (spare < 0) continue;
    ::close(spare);
    spare = -1;
  }
}

SpareDescriptorLoan::~SpareDescriptorLoan() { HoldSpareDescriptor(); }

}  // namespace ostrel::platform
