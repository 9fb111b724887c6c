#include "file_replace.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace ostrel::configurator {

namespace {

namespace fs = std::filesystem;

constexpr mode_t kNewTableMode = 0644;

[[noreturn]] void Fail(int error, const fs::path& file) {
  throw std::system_error(error, std::generic_category(), "cannot write " + file.string());
}

// The file that a symbolic link (or a chain of them) leads to; file itself
// otherwise. A link whose target is missing leads to where that target would be.
fs::path RealFile(const fs::path& file) {
  std::error_code error;
  if (!fs::is_symlink(file, error)) return file;
  const fs::path target = fs::weakly_canonical(file, error);
  if (error) Fail(error.value(), file);
  return target;
}

// Opens a file that did not exist before, beside file, for writing, readable
// by its owner only until its mode is set. The process id and a counter keep
// two savers apart; O_EXCL keeps them honest.
int CreateSibling(const fs::path& file, fs::path& sibling) {
  for (int attempt = 0;; ++attempt) {
    sibling = file;
    sibling += "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
    const int fd = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST || attempt == 100) return fd;
  }
}

// Short writes are continued; an error ends the loop with errno set.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The old file's owner, group and permissions go to the new one. Only root
// may give a file away; anyone else keeps being its owner, and a group they
// are not in cannot be set either, so that part is done where allowed. The
// mode comes last, as a change of owner clears the set-id bits.
bool TakeOver(int fd, const struct stat& old_file) {
  if (::fchown(fd, old_file.st_uid, old_file.st_gid) != 0) {
    if (errno != EPERM) return false;
    (void)::fchown(fd, static_cast<uid_t>(-1), old_file.st_gid);
  }
  return ::fchmod(fd, old_file.st_mode & 07777) == 0;
}

// The rename itself lives in the folder; without this it may not survive a
// power cut. A failure here leaves a complete file either way, so it is not
// reported.
void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

void ReplaceFileContents(const fs::path& table, std::string_view bytes) {
  const fs::path file = RealFile(table);
  fs::path sibling;
  const int fd = CreateSibling(file, sibling);
  if (fd < 0) Fail(errno, table);

  // A new table is readable by all, the service's user among them, and
  // writable by its owner only, whatever umask the saver inherited (pkexec
  // keeps the caller's).
  struct stat old_file {};
  const bool replacing = ::stat(file.c_str(), &old_file) == 0;
  const bool moded = replacing ? TakeOver(fd, old_file) : ::fchmod(fd, kNewTableMode) == 0;
  const bool written = moded && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  const int write_error = errno;
  const bool closed = ::close(fd) == 0;
  const int close_error = errno;
  if (!written || !closed || ::rename(sibling.c_str(), file.c_str()) != 0) {
    const int error = !written ? write_error : !closed ? close_error : errno;
    ::unlink(sibling.c_str());
    Fail(error, table);
  }
  SyncFolder(file.parent_path());
}

void RemoveTableFile(const fs::path& table) {
  const fs::path file = RealFile(table);
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) Fail(errno, table);
  SyncFolder(file.parent_path());
}

}  // namespace ostrel::configurator
