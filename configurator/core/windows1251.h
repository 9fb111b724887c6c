// Windows-1251, from a table of our own. Every byte has a character, even
// 0x98, which the code page leaves undefined and Windows decodes as U+0098.
#pragma once

#include "legacy_code_page.h"

namespace ostrel::configurator {

const LegacyCodePage& Windows1251();

}  // namespace ostrel::configurator
