#include "platform/log_file.h"

#include "platform/spare_descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::platform {

namespace {

// Created readable by the service's user only; the umask may take more away.
constexpr mode_t kNewLogMode = 0600;

// Where name in directory leads: the folder and the name in it. A link there
// is followed once, and only when root or this process's user made it.
std::optional<std::filesystem::path> LogPath(const std::filesystem::path& directory, std::string_view name) {
  const auto beside = directory / std::filesystem::path(std::string(name));
  struct stat st {};
  if (::lstat(beside.c_str(), &st) != 0) return beside;
  if (!S_ISLNK(st.st_mode)) return beside;
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) return std::nullopt;
  std::error_code ec;
  const auto target = std::filesystem::read_symlink(beside, ec);
  if (ec || target.filename().empty()) return std::nullopt;
  return target.is_absolute() ? target : directory / target;
}

int Close(int fd) { return fd >= 0 ? ::close(fd) : 0; }

}  // namespace

struct LogFile::State {
  // First, so that it is given back last: the spare descriptors are taken
  // back only once the folder and the file have given theirs up.
  std::optional<SpareDescriptorLoan> loan;
  int folder = -1;
  int file = -1;
  std::string name;

  ~State() {
    Close(file);
    Close(folder);
  }
  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // The folder itself may not be a link; the file may not be one either,
  // nor have a second name, nor be anything but a plain file.
  bool Open() {
    file = ::openat(folder, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    bool created = false;
    if (file < 0 && errno == ENOENT) {
      file = ::openat(folder, name.c_str(),
                      O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, kNewLogMode);
      created = file >= 0;
    }
    if (file < 0) return false;
    struct stat st {};
    if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
      Close(file);
      file = -1;
      return false;
    }
    if ((st.st_mode & S_IRWXO) != 0) (void)::fchmod(file, st.st_mode & 07770);
    // A root start by hand must not leave a file the service cannot write
    // at its next start: the file goes to whoever owns the folder.
    struct stat folder_st {};
    if (created && ::geteuid() == 0 && ::fstat(folder, &folder_st) == 0 && folder_st.st_uid != 0) {
      (void)::fchown(file, folder_st.st_uid, folder_st.st_gid);
    }
    return true;
  }
};

LogFile::LogFile(const std::filesystem::path& directory, std::string_view name) : state_(std::make_unique<State>()) {
  const auto path = LogPath(directory, name);
  if (!path) return;
  const auto folder = path->parent_path().empty() ? std::filesystem::path(".") : path->parent_path();
  state_->name = path->filename().string();
  // Perhaps every descriptor is in use; the spare ones are kept for this.
  state_->folder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (state_->folder < 0 && (errno == EMFILE || errno == ENFILE)) {
    state_->loan.emplace();
    state_->folder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (state_->folder < 0) return;
  if (!state_->Open() && (errno == EMFILE || errno == ENFILE) && !state_->loan) {
    state_->loan.emplace();
    state_->Open();
  }
}

LogFile::~LogFile() = default;

bool LogFile::IsOpen() const { return state_->file >= 0; }

std::uintmax_t LogFile::Size() const {
  struct stat st {};
  return ::fstat(state_->file, &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

bool LogFile::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(state_->file, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void LogFile::StartAnew() {
  const std::string older = state_->name + ".1";
  if (::renameat(state_->folder, state_->name.c_str(), state_->folder, older.c_str()) != 0) return;
  Close(state_->file);
  state_->file = -1;
  state_->Open();
}

}  // namespace ostrel::platform
