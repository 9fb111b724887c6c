#include "platform/linux/program_folder.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace ostrel::platform {

namespace {

constexpr std::array<const char*, 3> kHomeFolders = {"/home", "/root", "/run/user"};

bool LiesUnder(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// "" when only root can change what lies at path.
std::string WriterProblem(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "cannot examine " + path.string() + ": " + std::strerror(errno);
  if (st.st_uid != 0) return path.string() + " belongs to a user other than root";
  if ((st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0)) {
    return "users other than root can write " + path.string();
  }
  return {};
}

}  // namespace

std::string ProgramFolderProblem(const std::filesystem::path& executable) {
  std::error_code ec;
  const auto program = std::filesystem::weakly_canonical(executable, ec);
  if (ec) return "cannot examine " + executable.string() + ": " + ec.message();
  const auto folder = program.parent_path();
  for (const char* home : kHomeFolders) {
    if (LiesUnder(folder, home)) {
      return "the program lies under " + std::string(home) +
             ", which the service may not see; put it in a folder of its own, such as /opt/ostrel";
    }
  }
  if (auto problem = WriterProblem(program); !problem.empty()) return problem;
  for (auto p = folder;; p = p.parent_path()) {
    if (auto problem = WriterProblem(p); !problem.empty()) return problem;
    if (p == p.root_path()) break;
  }
  return {};
}

}  // namespace ostrel::platform
