// The directory of the running executable, resolved from the running image.
// Every file of the system lives there. One implementation per platform.
#pragma once

#include <filesystem>

namespace ostrel {

std::filesystem::path ExecutableDirectory();

}  // namespace ostrel
