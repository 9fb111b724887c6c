#include "file_replace.h"

#include "system_error_text.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace ostrel::configurator {

namespace {

namespace fs = std::filesystem;

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    const bool closed = !valid() || CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

[[noreturn]] void Fail(DWORD error, const fs::path& file) {
  const std::u8string name = file.u8string();
  throw WindowsError(error, "cannot write " + std::string(name.begin(), name.end()));
}

// A file that did not exist before, beside file, open for writing and for no
// one else. The process id and a counter keep two savers apart.
HANDLE CreateSibling(const fs::path& file, fs::path& sibling) {
  for (int attempt = 0;; ++attempt) {
    sibling = file;
    sibling += L"." + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(attempt) + L".tmp";
    HANDLE handle = CreateFileW(sibling.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS || attempt == 100) return handle;
  }
}

bool WriteAll(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

// The file a symbolic link points to takes the new content; the link stays.
fs::path TableTarget(const fs::path& file) {
  std::error_code error;
  if (!fs::is_symlink(file, error)) return file;
  const fs::path target = fs::canonical(file, error);
  return error ? file : target;
}

// Write-through: the call returns once the new name is on the disk. A table
// that another program holds open without sharing it is not replaced and
// stays as it was. The new table's access rights are the folder's, as the
// old table's were when this program or the installer wrote it.
bool MoveIntoPlace(const fs::path& sibling, const fs::path& file) {
  return MoveFileExW(sibling.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

}  // namespace

void ReplaceFileContents(const fs::path& file, std::string_view bytes) {
  const fs::path target = TableTarget(file);
  fs::path sibling;
  Handle handle(CreateSibling(target, sibling));
  if (!handle.valid()) Fail(GetLastError(), file);

  bool done = WriteAll(handle.get(), bytes) && FlushFileBuffers(handle.get());
  DWORD error = done ? ERROR_SUCCESS : GetLastError();
  if (!handle.Close() && done) {
    done = false;
    error = GetLastError();
  }
  if (done && !MoveIntoPlace(sibling, target)) {
    done = false;
    error = GetLastError();
  }
  if (!done) {
    DeleteFileW(sibling.c_str());
    Fail(error, file);
  }
}

void RemoveTableFile(const fs::path& file) {
  if (!DeleteFileW(TableTarget(file).c_str())) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) Fail(error, file);
  }
}

}  // namespace ostrel::configurator
