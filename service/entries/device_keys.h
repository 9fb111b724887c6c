// Serial lines kept by the device they hold. A line that was lost and came
// back may hold another device than before under the same name (two USB
// adapters enumerated the other way round): before a table is applied,
// each line is keyed again by what it holds now, so that an entry finds the
// line that really has its device.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace ostrel {

template <class Line>
void KeyByDeviceHeld(std::map<std::string, std::unique_ptr<Line>>& lines) {
  std::map<std::string, std::unique_ptr<Line>> keyed;
  for (auto& [old_key, line] : lines) {
    std::string key = line->Port().DeviceKey();
    // Two lines without a device whose names lead to one path: kept apart,
    // and matched by no entry until one of them holds its device again.
    if (keyed.contains(key)) key += '\n' + line->Name();
    keyed.emplace(std::move(key), std::move(line));
  }
  lines.swap(keyed);
}

}  // namespace ostrel
