// What the scan window says, in UTF-8: its title, buttons and columns, how
// far the search got and the time left in words, each slave found as a row
// of the list, and how the search ended.
#pragma once

#include "scan_model.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::configurator::scan_texts {

inline constexpr std::string_view kFindDevices = "Найти устройства";
inline constexpr std::string_view kStop = "Остановить";
inline constexpr std::string_view kApplyToRow = "Применить к строке";
inline constexpr std::string_view kClose = "Закрыть";

// The list's columns: speed, frame, unit, identification.
inline constexpr std::array<std::string_view, 4> kColumns = {"Скорость", "Кадр", "Адрес", "Устройство"};
std::array<std::string, 4> FoundCells(const ScanFind& found);

// "Поиск устройств на /dev/ttyUSB3 (строка 3)".
std::string Title(std::string_view device, int row);

// "около 8 минут 40 секунд", "около 45 секунд", "меньше секунды".
std::string TimeLeft(std::uint64_t seconds);
// How far it got: "Проверено 120 из 7410 (1 %), осталось около 8 минут".
std::string ProgressLine(const ScanModel& model);
// What is being tried now: "Сейчас: 19200 бод, 8E1, адрес 37".
std::string NowLine(const ScanModel& model);
// Where the search stands, or how it ended and why.
std::string StateLine(const ScanModel& model);

// The main window's status bar once a find was written to its row.
std::string Applied(int row, const ScanFind& found);
// The row no longer names the device searched.
std::string RowChanged(int row, std::string_view device);

}  // namespace ostrel::configurator::scan_texts
