/*
 * Turns the monitor's counters, stream outcomes and file results into finished Russian sentences.
 * Each function builds a new string from its arguments alone, so no order of calls matters. Event
 * counts share one set of word forms, and Ended sorts a finished call by its transport outcome
 * before it looks at the service's own answer.
 */
#include "monitor_texts.h"

#include "control/control_stream.h"
#include "russian_plural.h"

namespace ostrel::configurator::monitor_texts {

namespace {

// The noun as it stands after 1, 2 and 5, in that order; swapping them would give wrong endings in
// the counts below.
constexpr WordForms kEvents{"событие", "события", "событий"};

}  // namespace

std::string Title(int row, std::uint16_t port, bool gateway) {
  return "Монитор: строка " + std::to_string(row) + ", порт " + std::to_string(port) +
         (gateway ? ", шлюз Modbus" : ", байты");
}

std::string Watching(std::uint16_t port, std::uint64_t received, std::uint64_t missed) {
  // With nothing received the text ends in an ellipsis, so the full stop is left off at the end:
  // port 502 with 0 received and 0 missed gives "Ждём обмена через порт 502…".
  std::string text = received == 0 ? "Ждём обмена через порт " + std::to_string(port) + "…"
                                   : "Трассировка идёт: получено " + CountOf(received, kEvents);
  if (missed > 0) text += ", пропущено " + CountOf(missed, kEvents);
  return text + (received == 0 ? "" : ".");
}

std::string Paused(std::uint64_t received, std::uint64_t waiting, std::uint64_t missed) {
  std::string text = "Пауза: получено " + CountOf(received, kEvents) + ", ждут показа " + std::to_string(waiting);
  if (missed > 0) text += ", пропущено " + CountOf(missed, kEvents);
  return text + ".";
}

std::string Ended(const platform::CallResult& result) {
  using platform::CallOutcome;
  switch (result.outcome) {
    case CallOutcome::kNotRunning: return "Сервис не запущен: трассировки нет.";
    case CallOutcome::kAccessDenied:
      return "Нет доступа к трассировке сервиса: " + result.message +
             ". Запустите конфигуратор с правами администратора.";
    case CallOutcome::kFailed:
      // A stream the service closed, or one it never answered.
      if (result.message == platform::kStreamClosed) return "Сервис закончил трассировку.";
      return "Трассировка прервана: " + result.message + ".";
    case CallOutcome::kAnswered: break;
  }
  // Of the outcomes listed above only kAnswered gets here, so the answer is read only when the
  // service gave one, and Failure only when Ok is false.
  if (!result.answer.Ok()) {
    const auto& error = result.answer.Failure();
    if (error.code == control::ErrorCode::kAccessDenied) {
      return "Сервис не разрешил трассировку: " + error.message + ". Запустите конфигуратор с правами администратора.";
    }
    if (error.code == control::ErrorCode::kBusy) return "Сервис занят другими трассировками: " + error.message + ".";
    return "Сервис отказал в трассировке: " + error.message + ".";
  }
  return "Трассировка закончена.";
}

std::string MissedLine(std::uint64_t count) {
  return "— пропущено " + CountOf(count, kEvents) + ": монитор не успевал их принять —";
}

std::string UnreadLine(const std::string& error) { return "— строка трассировки не прочитана: " + error + " —"; }

std::string CaptureFailed(const std::string& file) { return "Не удалось записать захват в " + file + "."; }

std::string CaptureSaved(const std::string& file, std::uint64_t events) {
  return "Захват записан в " + file + ": " + CountOf(events, kEvents) + ".";
}

}  // namespace ostrel::configurator::monitor_texts
