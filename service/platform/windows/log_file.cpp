#include "platform/log_file.h"

#include <windows.h>

#include <string>

namespace ostrel::platform {

namespace {

HANDLE OpenForAppend(const std::filesystem::path& path) {
  // Others may read, move or delete the file while a line is written.
  return CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// Only administrators may make links here, and the program's folder is
// theirs (see program_folder_rights.h): the file is opened where it is named.
struct LogFile::State {
  std::filesystem::path path;
  HANDLE file = INVALID_HANDLE_VALUE;

  ~State() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
};

LogFile::LogFile(const std::filesystem::path& directory, std::string_view name) : state_(std::make_unique<State>()) {
  state_->path = directory / std::filesystem::path(std::string(name));
  state_->file = OpenForAppend(state_->path);
}

LogFile::~LogFile() = default;

bool LogFile::IsOpen() const { return state_->file != INVALID_HANDLE_VALUE; }

std::uintmax_t LogFile::Size() const {
  LARGE_INTEGER size{};
  return GetFileSizeEx(state_->file, &size) ? static_cast<std::uintmax_t>(size.QuadPart) : 0;
}

bool LogFile::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(state_->file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

void LogFile::StartAnew() {
  std::filesystem::path older = state_->path;
  older += ".1";
  CloseHandle(state_->file);
  state_->file = INVALID_HANDLE_VALUE;
  MoveFileExW(state_->path.c_str(), older.c_str(), MOVEFILE_REPLACE_EXISTING);
  state_->file = OpenForAppend(state_->path);
}

}  // namespace ostrel::platform
