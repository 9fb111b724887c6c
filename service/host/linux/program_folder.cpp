/*
 * Decides whether a program's place is fit for a service by walking from the executable up to the
 * top folder and returning the first objection. The home folders are ruled out before any rights
 * are checked. The rights check comes in through the seams, so the walk itself does not depend on
 * lstat.
 */
#include "host/linux/program_folder.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace ostrel::platform {

namespace {

// Relative to the top: the unit's ProtectHome= hides them from the service.
constexpr std::array<const char*, 3> kHomeFolders = {"home", "root", "run/user"};

// Compares whole path components, so "/home2/x" does not lie under "/home"; a folder lies under
// itself.
bool LiesUnder(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> OthersMayChange(const std::filesystem::path& path, const struct stat& st) {
  if (st.st_uid != 0) return path.string() + " belongs to a user other than root";
  // Group write is accepted for group 0 alone: mode 0775 passes with gid 0 and fails with gid 100.
  if ((st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0)) {
    return "users other than root can write " + path.string();
  }
  return std::nullopt;
}

std::optional<std::string> OnlyRootMayChange(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "cannot examine " + path.string() + ": " + std::strerror(errno);
  return OthersMayChange(path, st);
}

std::optional<std::string> ProgramFolderProblem(const std::filesystem::path& executable,
                                                const ProgramFolderSeams& seams) {
  std::error_code ec;
  auto top = std::filesystem::weakly_canonical(seams.top, ec);
  if (ec) return "cannot examine " + seams.top.string() + ": " + ec.message();
  // With the trailing slash kept, no parent folder would equal top, and the walk below would run
  // on past it.
  if (!top.has_filename() && top != top.root_path()) top = top.parent_path();  // "/x/" is "/x"
  const auto hidden = [&top](const std::filesystem::path& folder) -> std::optional<std::string> {
    for (const char* home : kHomeFolders) {
      if (LiesUnder(folder, top / home)) {
        return "the program lies under " + (top / home).string() +
               ", which the service may not see; put it in a folder of its own, such as /opt/ostrel";
      }
    }
    return std::nullopt;
  };
  // As written first: a folder that others may not even look into says more
  // than the error of resolving the path.
  if (auto problem = hidden(executable.lexically_normal().parent_path())) return problem;
  const auto program = std::filesystem::weakly_canonical(executable, ec);
  if (ec) return "cannot examine " + executable.string() + ": " + ec.message();
  const auto folder = program.parent_path();
  if (auto problem = hidden(folder)) return problem;
  if (auto problem = seams.rights(program)) return problem;
  for (auto p = folder;; p = p.parent_path()) {
    if (auto problem = seams.rights(p)) return problem;
    // The root test also ends the walk for a program outside top; the parent of "/" is "/" again,
    // so it would not end otherwise.
    if (p == top || p == p.root_path()) break;
  }
  return {};
}

}  // namespace ostrel::platform
