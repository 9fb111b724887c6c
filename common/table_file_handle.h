// The table file, open for reading, on each system its own way: only a
// regular file is opened, and opening it never waits. Used by ReadWholeFile
// alone. Every failure throws std::system_error naming the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace ostrel {

class TableFileHandle {
 public:
  explicit TableFileHandle(const std::filesystem::path& file);
  ~TableFileHandle();
  TableFileHandle(const TableFileHandle&) = delete;
  TableFileHandle& operator=(const TableFileHandle&) = delete;

  // Its size when it was opened.
  std::uintmax_t Size() const { return size_; }
  // Up to size bytes into data; 0 at the end of the file.
  std::size_t Read(char* data, std::size_t size);

 private:
  std::filesystem::path file_;
  std::intptr_t handle_;
  std::uintmax_t size_ = 0;
};

}  // namespace ostrel
