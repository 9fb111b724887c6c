#include "platform/spare_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

namespace ostrel::platform {

namespace {

// Touched only on the service's one thread.
int spare = -1;

}  // namespace

void HoldSpareDescriptor() {
  if (spare < 0) spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

SpareDescriptorLoan::SpareDescriptorLoan() {
  if (spare < 0) return;
  ::close(spare);
  spare = -1;
}

SpareDescriptorLoan::~SpareDescriptorLoan() { HoldSpareDescriptor(); }

}  // namespace ostrel::platform
