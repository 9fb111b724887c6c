// When the operator may apply the saved table to the running service, and
// if not, why. The first reason that holds is the one the hint gives.
#pragma once

#include "running_service.h"

namespace ostrel::configurator {

enum class ApplyBlock {
  kNone,          // Apply is on
  kApplying,      // a reload is under way
  kAsking,        // the service's state is not known yet
  kNotRunning,
  kNoAccess,
  kOtherVersion,
  kNoAnswer,
  kOtherTable,    // the service runs another table file than this window's
  kUnsaved,       // the grid holds an edit that is not saved
};

struct ApplyConditions {
  ServiceReach reach = ServiceReach::kAsking;
  bool applying = false;
  bool same_table = true;
  bool unsaved = false;
};

ApplyBlock ApplyBlockFor(const ApplyConditions& conditions);

}  // namespace ostrel::configurator
