#include "executable_dir.h"

namespace ostrel {

std::filesystem::path ExecutablePath() { return std::filesystem::read_symlink("/proc/self/exe"); }

}  // namespace ostrel
