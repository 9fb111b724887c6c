// The serial devices present on this computer, so that the port picker can
// offer them. One implementation per platform.
#pragma once

#include <QStringList>

#include <filesystem>

// Each device as the table's target field names it, in the order the port
// picker offers them.
QStringList SerialDevicesPresent();

// The same, looking in device_folder instead of the system's device folder.
QStringList SerialDevicesIn(const std::filesystem::path& device_folder);
