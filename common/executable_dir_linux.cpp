#include "executable_dir.h"

namespace ostrel {

std::filesystem::path ExecutableDirectory() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

}  // namespace ostrel
