#include "apply_rule.h"

namespace ostrel::configurator {

ApplyBlock ApplyBlockFor(const ApplyConditions& c) {
  if (c.applying) return ApplyBlock::kApplying;
  switch (c.reach) {
    case ServiceReach::kAsking: return ApplyBlock::kAsking;
    case ServiceReach::kNotRunning: return ApplyBlock::kNotRunning;
    case ServiceReach::kNoAccess: return ApplyBlock::kNoAccess;
    case ServiceReach::kOtherVersion: return ApplyBlock::kOtherVersion;
    case ServiceReach::kNoAnswer: return ApplyBlock::kNoAnswer;
    case ServiceReach::kRunning: break;
  }
  if (!c.same_table) return ApplyBlock::kOtherTable;
  if (c.unsaved) return ApplyBlock::kUnsaved;
  return ApplyBlock::kNone;
}

}  // namespace ostrel::configurator
