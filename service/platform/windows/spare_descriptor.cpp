#include "platform/spare_descriptor.h"

namespace ostrel::platform {

// Sockets are handles here, bounded by memory rather than by a small
// per-process count, so no log file waits for one of them.
void HoldSpareDescriptor() {}

SpareDescriptorLoan::SpareDescriptorLoan() = default;

SpareDescriptorLoan::~SpareDescriptorLoan() = default;

}  // namespace ostrel::platform
