// Replacing the table file in one step, so that a reader sees either the old
// content or the new, never a part. One implementation per platform.
#pragma once

#include <filesystem>
#include <string_view>

namespace ostrel::configurator {

// Writes bytes to a new file in file's folder, makes sure they reached the
// disk, and then gives that new file file's name. The old file's permissions
// (and, where the system has them, owner and group) carry over; a new file
// is readable by all and writable by its owner, whatever the umask; when file is
// a symbolic link, the file it points to is replaced, not the link. On
// failure the old file, if any, is left as it was, nothing else stays behind,
// and std::system_error names the file and the system's reason.
void ReplaceFileContents(const std::filesystem::path& file, std::string_view bytes);

// Removes the table file (the file a symbolic link points to, as above). A
// file that is not there is no failure; other failures throw as above.
void RemoveTableFile(const std::filesystem::path& file);

}  // namespace ostrel::configurator
