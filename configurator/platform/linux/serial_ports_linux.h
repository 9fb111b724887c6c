// Finding serial devices in given folders, so that tests can lay out their own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::configurator {

// The devices in device_folder (as /dev) whose built-in UARTs are looked up
// in tty_class_folder (as /sys/class/tty).
std::vector<std::string> SerialDevicesIn(const std::filesystem::path& device_folder,
                                         const std::filesystem::path& tty_class_folder);

}  // namespace ostrel::configurator
