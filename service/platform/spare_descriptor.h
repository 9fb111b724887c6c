// Descriptors held in reserve for the moment the process has used up all
// the others, so that the service can still open its log file to say so.
// Costs two descriptors (a log's folder and file) for the life of the
// process; on platforms without a small per-process limit it costs nothing
// and does nothing.
#pragma once

namespace ostrel::platform {

// Takes the spare descriptors unless they are already held.
void HoldSpareDescriptor();

// Gives the spare descriptors up for as long as the loan lives, so that the
// one log opened meanwhile finds free descriptors; takes them back after.
class SpareDescriptorLoan {
 public:
  SpareDescriptorLoan();
  ~SpareDescriptorLoan();
  SpareDescriptorLoan(const SpareDescriptorLoan&) = delete;
  SpareDescriptorLoan& operator=(const SpareDescriptorLoan&) = delete;
};

}  // namespace ostrel::platform
