#include "service_text_rule.h"

namespace ostrel::configurator {

bool ServiceReadsLegacyText() { return false; }

}  // namespace ostrel::configurator
