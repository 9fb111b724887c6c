// The monitor window's words, UTF-8. Its trace lines are the command line's
// own (common/trace/trace_text.h): one wording of the trace, which the
// operator can compare with `ostrel /trace` line for line.
#pragma once

#include "control/control_client.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::configurator::monitor_texts {

inline constexpr std::string_view kMonitorHint = "Монитор";
inline constexpr std::string_view kPause = "Пауза";
inline constexpr std::string_view kResume = "Продолжить";
inline constexpr std::string_view kClear = "Очистить";
inline constexpr std::string_view kSaveAs = "Сохранить как…";
inline constexpr std::string_view kCaptureFilter = "Захват трафика (*.pcap)";
// The status bar's, when the current row has no port to trace.
inline constexpr std::string_view kNoPort = "Монитор: в строке нет входящего порта.";

// "Монитор: строка 3, порт 502, шлюз Modbus".
std::string Title(int row, std::uint16_t port, bool gateway);

// While the stream runs: what came so far, what the window could not keep.
std::string Watching(std::uint16_t port, std::uint64_t received, std::uint64_t missed);
std::string Paused(std::uint64_t received, std::uint64_t waiting, std::uint64_t missed);
// Why the stream ended or never began.
std::string Ended(const platform::CallResult& result);

// A line in place of events the window did not get.
std::string MissedLine(std::uint64_t count);
// A line of the stream that is no event.
std::string UnreadLine(const std::string& error);

std::string CaptureFailed(const std::string& file);
std::string CaptureSaved(const std::string& file, std::uint64_t events);

}  // namespace ostrel::configurator::monitor_texts
