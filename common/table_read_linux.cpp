#include "table_file.h"
#include "table_file_handle.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace {

[[noreturn]] void Fail(const std::filesystem::path& file, std::error_code reason) {
  throw std::system_error(reason, "cannot read " + file.string());
}

[[noreturn]] void Fail(const std::filesystem::path& file, int err) {
  Fail(file, std::error_code(err, std::generic_category()));
}

void CheckKind(const std::filesystem::path& file, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) Fail(file, EISDIR);
  if (!S_ISREG(st.st_mode)) Fail(file, make_error_code(TableFileError::kNotRegularFile));
}

}  // namespace

TableFileHandle::TableFileHandle(const std::filesystem::path& file) : file_(file), handle_(-1) {
  // Judged before it is opened: opening a serial device raises its lines.
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) Fail(file, errno);
  CheckKind(file, st);
  // Non-blocking, since what is opened may no longer be what was judged.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) Fail(file, errno);
  handle_ = fd;
  if (::fstat(fd, &st) != 0) Fail(file, errno);
  CheckKind(file, st);
  size_ = static_cast<std::uintmax_t>(st.st_size);
}

TableFileHandle::~TableFileHandle() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::size_t TableFileHandle::Read(char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) Fail(file_, errno);
  }
}

}  // namespace ostrel
