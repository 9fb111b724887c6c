// One descriptor held in reserve for the moment the process has used up all
// the others, so that the service can still open its log file to say so.
// Costs one descriptor for the life of the process; on platforms without a
// small per-process limit it costs nothing and does nothing.
#pragma once

namespace ostrel::platform {

// Takes the spare descriptor unless it is already held.
void HoldSpareDescriptor();

// Gives the spare descriptor up for as long as the loan lives, so that the
// one file opened meanwhile finds a free descriptor; takes it back after.
class SpareDescriptorLoan {
 public:
  SpareDescriptorLoan();
  ~SpareDescriptorLoan();
  SpareDescriptorLoan(const SpareDescriptorLoan&) = delete;
  SpareDescriptorLoan& operator=(const SpareDescriptorLoan&) = delete;
};

}  // namespace ostrel::platform
