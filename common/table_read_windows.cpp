#include "table_file.h"
#include "table_file_handle.h"

#include <windows.h>

namespace ostrel {

namespace {

[[noreturn]] void Fail(const std::filesystem::path& file, std::error_code reason) {
  throw std::system_error(reason, "cannot read " + file.string());
}

[[noreturn]] void FailLast(const std::filesystem::path& file) {
  Fail(file, std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

HANDLE Native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

TableFileHandle::TableFileHandle(const std::filesystem::path& file)
    : file_(file), handle_(reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) FailLast(file);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) Fail(file, std::make_error_code(std::errc::is_a_directory));
  // Others may go on writing, moving or deleting it: the configurator
  // replaces the file while the service may be reading it.
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) FailLast(file);
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  // A name may lead to a device or a pipe rather than a file on a disk.
  if (GetFileType(handle) != FILE_TYPE_DISK) Fail(file, make_error_code(TableFileError::kNotRegularFile));
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) FailLast(file);
  size_ = static_cast<std::uintmax_t>(size.QuadPart);
}

TableFileHandle::~TableFileHandle() {
  if (Native(handle_) != INVALID_HANDLE_VALUE) CloseHandle(Native(handle_));
}

std::size_t TableFileHandle::Read(char* data, std::size_t size) {
  DWORD n = 0;
  if (!ReadFile(Native(handle_), data, static_cast<DWORD>(size), &n, nullptr)) FailLast(file_);
  return n;
}

}  // namespace ostrel
