#include "service_text_rule.h"

namespace ostrel::configurator {

bool ServiceReadsLegacyText() { return true; }

}  // namespace ostrel::configurator
