// One log file beside the executable, opened to append a line and closed
// again. The name beside the executable may be a link into the service's
// log folder: the link is followed once, and only when root or this
// process's own user made it. Nothing else is followed: a log folder belongs
// to the service's user, who must not be able to turn an administrator's
// start by hand into a write to a file of root's. The file must be a plain
// file with one name. A log is never readable by every user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace ostrel::platform {

class LogFile {
 public:
  // Opens, or creates, name in directory, or the file a link there leads to.
  LogFile(const std::filesystem::path& directory, std::string_view name);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  bool IsOpen() const;
  std::uintmax_t Size() const;
  bool Append(std::string_view bytes);
  // Renames the file to "<name>.1" in its own folder, replacing the one
  // before, and opens a new one in its place; the old one stays open when
  // the rename fails.
  void StartAnew();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ostrel::platform
