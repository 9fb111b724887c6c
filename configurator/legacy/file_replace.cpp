#include "platform/file_replace.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(int error, const fs::path& file) {
  throw std::system_error(error, std::generic_category(), "cannot write " + file.string());
}

// Opens a file that did not exist before, beside file, for writing. The
// process id and a counter keep two savers apart; O_EXCL keeps them honest.
int CreateSibling(const fs::path& file, fs::path& sibling) {
  for (int attempt = 0;; ++attempt) {
    sibling = file;
    sibling += "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
    const int fd = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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

void ReplaceFileContents(const fs::path& file, std::string_view bytes) {
  fs::path sibling;
  const int fd = CreateSibling(file, sibling);
  if (fd < 0) Fail(errno, file);

  // The old file's permissions stay with the table; a new table gets the
  // process's default ones from the mode given to open.
  struct stat old_file {};
  const bool keep_mode = ::stat(file.c_str(), &old_file) == 0;
  const bool written = (!keep_mode || ::fchmod(fd, old_file.st_mode & 07777) == 0) && WriteAll(fd, bytes) &&
                       ::fsync(fd) == 0;
  const int write_error = errno;
  const bool closed = ::close(fd) == 0;
  const int close_error = errno;
  if (!written || !closed || ::rename(sibling.c_str(), file.c_str()) != 0) {
    const int error = !written ? write_error : !closed ? close_error : errno;
    ::unlink(sibling.c_str());
    Fail(error, file);
  }
  SyncFolder(file.parent_path());
}
