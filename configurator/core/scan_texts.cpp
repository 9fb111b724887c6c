/*
 * Composes the Russian sentences of the search window from a ScanModel and its finds, keeping no
 * state of its own. Counted nouns go through CountOf with three word forms, which must suit the
 * case that the words around them demand. FrameText gives a frame the same spelling in the list,
 * the current step and the message after applying. ProgressLine and NowLine need progress from the
 * model, while StateLine goes by the phase and then adds notes on finds and lost lines.
 */
#include "scan_texts.h"

#include "russian_plural.h"

namespace ostrel::configurator::scan_texts {

namespace {

// After "около", which takes the genitive: около 1 минуты, около 2 минут.
constexpr WordForms kHours{"часа", "часов", "часов"};
constexpr WordForms kMinutes{"минуты", "минут", "минут"};
constexpr WordForms kSeconds{"секунды", "секунд", "секунд"};
// Stands after "найдено" with no preposition, so unlike the times these are not all genitive: 1
// устройство, 2 устройства, 5 устройств.
constexpr WordForms kDevices{"устройство", "устройства", "устройств"};

// The parity's value is itself the letter to show, so data bits 8, parity E and 1 stop bit give
// 8E1.
std::string FrameText(const LineFrame& frame) {
  return std::to_string(frame.data_bits) + static_cast<char>(frame.parity) + std::to_string(frame.stop_bits);
}

std::string FoundSoFar(const ScanModel& model) {
  const std::size_t count = model.Found().size();
  // Only a stopped search gets here with no finds; StateLine words that case itself for a running
  // or finished one.
  if (count == 0) return "никто не ответил";
  return "найдено " + CountOf(count, kDevices);
}

}  // namespace

std::array<std::string, 4> FoundCells(const ScanFind& found) {
  return {std::to_string(found.baud) + " бод", FrameText(found.frame), std::to_string(found.unit),
          found.identification.empty() ? std::string("—") : found.identification};
}

std::string Title(std::string_view device, int row) {
  return "Поиск устройств на " + std::string(device) + " (строка " + std::to_string(row) + ")";
}

std::string TimeLeft(std::uint64_t seconds) {
  // Without this both parts would be zero and skipped below, leaving a bare "около".
  if (seconds == 0) return "меньше секунды";
  // An estimate: past ten minutes its seconds mean nothing, past an hour
  // its minutes little.
  std::uint64_t big = 0, small = 0;
  const WordForms* big_words = &kMinutes;
  const WordForms* small_words = &kSeconds;
  // 3700 seconds give 1 hour and 100 / 60 = 1 minute; the remaining 40 seconds are dropped.
  if (seconds >= 3600) {
    big = seconds / 3600;
    small = (seconds % 3600) / 60;
    big_words = &kHours;
    small_words = &kMinutes;
  } else if (seconds >= 600) {
    // Rounds to the nearest minute, 629 seconds to 10 and 630 to 11; small stays 0, so no seconds
    // are shown.
    big = (seconds + 30) / 60;
  } else {
    big = seconds / 60;
    small = seconds % 60;
  }
  std::string text = "около";
  for (const auto& [count, words] : {std::pair{big, big_words}, std::pair{small, small_words}}) {
    // A zero part is left out: 45 seconds show no minutes, and 3600 seconds show only the hour.
    if (count == 0) continue;
    text += ' ';
    text += CountOf(count, *words);
  }
  return text;
}

std::string ProgressLine(const ScanModel& model) {
  const auto& progress = model.Progress();
  if (!progress) return model.Active() ? "Сервис начинает поиск…" : "";
  const std::uint64_t total = progress->done + progress->left;
  std::string text = "Проверено " + std::to_string(progress->done) + " из " + std::to_string(total) + " (" +
                     std::to_string(model.Percent()) + " %)";
  // A search that was stopped or failed keeps its count but loses the estimate, which would no
  // longer run down.
  if (model.Active() && progress->left != 0) text += ", осталось " + TimeLeft(progress->seconds_left);
  return text;
}

std::string NowLine(const ScanModel& model) {
  const auto& progress = model.Progress();
  if (!progress || !model.Active()) return "";
  return "Сейчас: " + std::to_string(progress->baud) + " бод, " + FrameText(progress->frame) + ", адрес " +
         std::to_string(progress->unit);
}

std::string StateLine(const ScanModel& model) {
  const std::string device = model.Device();
  std::string text;
  switch (model.Phase()) {
    case ScanPhase::kStarting:
    case ScanPhase::kRunning:
      text = model.Found().empty() ? "Идёт поиск: пока никто не ответил." : "Идёт поиск: " + FoundSoFar(model) + ".";
      break;
    case ScanPhase::kFinished:
      text = model.Found().empty() ? "Поиск окончен: на " + device + " никто не ответил."
                                   : "Поиск окончен: " + FoundSoFar(model) + ".";
      break;
    case ScanPhase::kStopped: text = "Поиск остановлен: " + FoundSoFar(model) + "."; break;
    case ScanPhase::kFailed:
      switch (model.FailedOutcome()) {
        case platform::CallOutcome::kNotRunning:
          text = "Сервис не запущен: устройства ищет работающий сервис.";
          break;
        case platform::CallOutcome::kAccessDenied:
          text = "Нет доступа к каналу управления сервиса: " + model.Failure() +
                 ". Запустите конфигуратор с правами администратора.";
          break;
        case platform::CallOutcome::kFailed:
          text = "Связь с сервисом прервалась: " + model.Failure() + ".";
          break;
        case platform::CallOutcome::kAnswered:
          // An answer can still carry a failure: Refused tells a search that never began from one
          // that broke off on the device.
          text = model.Refused() ? "Сервис не начал поиск: " + model.Failure() + "."
                                 : "Поиск на " + device + " не удался: " + model.Failure() + ".";
          break;
      }
      break;
  }
  // Finds stay usable after a stop or a failure too, so the hint depends on them and not on how
  // the search ended.
  if (!model.Found().empty() && !model.Active()) {
    text += " Выберите устройство и нажмите «" + std::string(kApplyToRow) + "».";
  }
  if (model.LostLines() > 0) {
    text += " Строк сервиса потеряно: " + std::to_string(model.LostLines()) + ".";
  }
  if (model.UnreadLines() > 0) {
    text += " Не прочитано строк сервиса: " + std::to_string(model.UnreadLines()) + ".";
  }
  return text;
}

std::string Applied(int row, const ScanFind& found) {
  return "Строка " + std::to_string(row) + ": записаны " + std::to_string(found.baud) + " бод и " +
         FrameText(found.frame) + " устройства с адресом " + std::to_string(found.unit) + ".";
}

std::string RowChanged(int row, std::string_view device) {
  return "Строка " + std::to_string(row) + " больше не указывает " + std::string(device) +
         ": найденное не записано.";
}

}  // namespace ostrel::configurator::scan_texts
