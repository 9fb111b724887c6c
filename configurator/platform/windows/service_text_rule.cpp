#include "service_text_rule.h"

bool ServiceReadsLegacyText() { return true; }
