#include "live_texts.h"

#include "russian_plural.h"

namespace ostrel::configurator {

namespace live_texts {

namespace {

constexpr WordForms kPorts{"порт", "порта", "портов"};
constexpr WordForms kClients{"клиент", "клиента", "клиентов"};
constexpr WordForms kBytes{"байт", "байта", "байт"};
constexpr WordForms kRequests{"запрос", "запроса", "запросов"};
constexpr WordForms kTimeouts{"тайм-аут", "тайм-аута", "тайм-аутов"};

// Short participles agree with the count: "открыт 1", "открыто 2", "открыто 5".
constexpr WordForms kOpened{"открыт", "открыто", "открыто"};
constexpr WordForms kClosed{"закрыт", "закрыто", "закрыто"};
constexpr WordForms kChanged{"изменён", "изменено", "изменено"};
constexpr WordForms kNotOpened{"не открыт", "не открыто", "не открыто"};
constexpr WordForms kDisconnected{"отключён", "отключено", "отключено"};

std::string Agreeing(int count, const WordForms& participle) {
  return std::string(PluralForm(static_cast<std::uint64_t>(count), participle));
}

std::string SerialWords(const EndpointState& serial) {
  if (serial.state == "open") {
    return "СОМ-порт открыт" + (serial.settings.empty() ? std::string() : " (" + serial.settings + ")");
  }
  if (serial.state == "lost") {
    std::string text = "СОМ-порт потерян";
    if (!serial.since.empty()) text += " с " + TimeText(serial.since);
    text += ", сервис открывает его снова";
    if (!serial.reason.empty()) text += ": " + serial.reason;
    return text;
  }
  return "СОМ-порт не открыт" + (serial.reason.empty() ? std::string() : ": " + serial.reason);
}

std::string ListenerWords(std::string_view what, int port, const EndpointState& listener) {
  const std::string name = std::string(what) + " " + std::to_string(port);
  if (listener.state == "listening") return name + " слушает";
  return name + " не открыт" + (listener.reason.empty() ? "" : ": " + listener.reason);
}

std::string UnknownWords(const ServiceStatus& status) {
  switch (status.reach) {
    case ServiceReach::kAsking: return "Состояние неизвестно: сервис ещё не ответил";
    case ServiceReach::kNotRunning: return "Состояние неизвестно: сервис не запущен";
    case ServiceReach::kNoAccess: return "Состояние неизвестно: нет доступа к сервису";
    case ServiceReach::kOtherVersion: return "Состояние неизвестно: сервис другой версии";
    case ServiceReach::kNoAnswer: return "Состояние неизвестно: сервис не ответил";
    case ServiceReach::kRunning: break;
  }
  return "Состояние неизвестно: сервис не сообщает состояние строк";
}

std::string Number(int number) { return std::to_string(number); }

std::string ModeName(const RunningModbus& modbus) {
  if (modbus.mode == "rtu") return "RTU";
  if (modbus.mode == "tcp") return "TCP";
  return modbus.mode;
}

// What tells a gateway line's health at a glance: requests, those no slave
// answered in time, and the units the gateway has stopped asking.
std::string GatewayWords(const RunningModbus& modbus) {
  std::string text = "шлюз Modbus " + ModeName(modbus) + ": " + CountOf(modbus.requests, kRequests) + ", " +
                     CountOf(modbus.timeouts, kTimeouts);
  const std::vector<int>& quarantined = modbus.units_in_quarantine;
  if (quarantined.empty()) return text;
  text += quarantined.size() == 1 ? ", на карантине устройство " : ", на карантине устройства ";
  for (std::size_t i = 0; i < quarantined.size(); ++i) {
    if (i > 0) text += ", ";
    text += Number(quarantined[i]);
  }
  return text;
}

std::string GatewayCounters(const RunningModbus& modbus) {
  return "Шлюз Modbus " + ModeName(modbus) + ", счётчики линии: запросы " + std::to_string(modbus.requests) +
         ", ответы " + std::to_string(modbus.responses) + ", тайм-ауты " + std::to_string(modbus.timeouts) +
         ", плохие ответы " + std::to_string(modbus.crc_errors) + ", исключения " +
         std::to_string(modbus.exceptions) + ", шум " + CountOf(modbus.noise, kBytes);
}

}  // namespace

std::optional<Rgb> LineColour(LineState state) {
  switch (state) {
    case LineState::kListening: return Rgb{0x3c, 0xb3, 0x4a};
    case LineState::kFailed: return Rgb{0xd9, 0x30, 0x25};
    case LineState::kLost: return Rgb{0xf2, 0xa9, 0x00};
    case LineState::kUnknown: return Rgb{0xa0, 0xa0, 0xa0};
    case LineState::kNotApplied: break;
  }
  return std::nullopt;
}

std::string ApplyHint(ApplyBlock block) {
  std::string why;
  switch (block) {
    case ApplyBlock::kNone: return std::string(kApplyHint);
    case ApplyBlock::kApplying: why = "сервис применяет таблицу"; break;
    case ApplyBlock::kAsking: why = "ждём ответа сервиса"; break;
    case ApplyBlock::kNotRunning: why = "сервис не запущен"; break;
    case ApplyBlock::kNoAccess: why = "нет доступа к сервису, запустите конфигуратор с правами администратора"; break;
    case ApplyBlock::kOtherVersion: why = "сервис другой версии не понимает этот конфигуратор"; break;
    case ApplyBlock::kNoAnswer: why = "сервис не отвечает"; break;
    case ApplyBlock::kOtherTable: why = "сервис работает с другим файлом таблицы"; break;
    case ApplyBlock::kUnsaved: why = "сначала сохраните таблицу"; break;
  }
  return std::string(kApplyHint) + " (недоступно: " + why + ")";
}

std::string TimeText(std::string_view time) {
  // YYYY-MM-DDTHH:MM:SSZ
  if (time.size() != 20 || time[4] != '-' || time[7] != '-' || time[10] != 'T' || time[19] != 'Z') {
    return std::string(time);
  }
  const std::string t(time);
  return t.substr(8, 2) + "." + t.substr(5, 2) + "." + t.substr(0, 4) + " " + t.substr(11, 8) + " UTC";
}

std::string LineWords(LineState state, const RunningEntry* entry, const ServiceStatus& status) {
  switch (state) {
    case LineState::kUnknown: return UnknownWords(status);
    case LineState::kNotApplied: return "Нет в работающей таблице: строка добавлена или изменена после применения";
    case LineState::kListening:
    case LineState::kFailed:
    case LineState::kLost: break;
  }
  if (entry == nullptr) return UnknownWords(status);
  std::string text = state == LineState::kListening ? "Работает. " : state == LineState::kLost ? "Ожидание СОМ-порта. " : "Ошибка. ";
  text += ListenerWords("Входящий порт", entry->port, entry->listener);
  if (entry->server_listener) {
    text += "; " + ListenerWords("порт для сервера", entry->server_listener->port, *entry->server_listener);
  }
  if (entry->serial) text += "; " + SerialWords(*entry->serial);
  if (entry->modbus) text += "; " + GatewayWords(*entry->modbus);
  return text;
}

std::string LineTooltip(LineState state, const RunningEntry* entry, const ServiceStatus& status) {
  std::string text = LineWords(state, entry, status);
  if (entry == nullptr || state == LineState::kUnknown || state == LineState::kNotApplied) return text;
  text += "\nЗапись " + Number(entry->number) + " работающей таблицы";
  if (entry->modbus) {
    text += '\n';
    text += GatewayCounters(*entry->modbus);
  }
  text += "\nОт клиентов: " + CountOf(entry->bytes_from_clients, kBytes) +
          ", клиентам: " + CountOf(entry->bytes_to_clients, kBytes);
  if (entry->clients.empty()) {
    text += "\nКлиентов нет";
  } else {
    text += "\nКлиенты:";
    for (const RunningClient& client : entry->clients) {
      text += "\n  " + client.address + ":" + std::to_string(client.port) + " с " + TimeText(client.since);
    }
  }
  // The server side of a TCP entry has clients of its own: the SCADA side.
  if (entry->server_listener) {
    text += "\nОт клиентов сервера: " + CountOf(entry->server_bytes_from_clients, kBytes) +
            ", клиентам сервера: " + CountOf(entry->server_bytes_to_clients, kBytes);
    if (entry->server_clients.empty()) {
      text += "\nКлиентов сервера нет";
    } else {
      text += "\nКлиенты сервера:";
      for (const RunningClient& client : entry->server_clients) {
        text += "\n  " + client.address + ":" + std::to_string(client.port) + " с " + TimeText(client.since);
      }
    }
  }
  if (!entry->last_error.empty()) {
    text += "\nПоследняя ошибка";
    if (!entry->last_error_time.empty()) text += " (" + TimeText(entry->last_error_time) + ")";
    text += ": " + entry->last_error;
  }
  return text;
}

std::string ServiceLine(const ServiceStatus& status) {
  switch (status.reach) {
    case ServiceReach::kAsking: return "Сервис: запрос состояния…";
    case ServiceReach::kNotRunning: return "Сервис не запущен.";
    case ServiceReach::kNoAccess:
      return "Нет доступа к каналу управления сервиса: " + status.reason +
             ". Запустите конфигуратор с правами администратора.";
    case ServiceReach::kOtherVersion: return "Сервис другой версии протокола: " + status.reason + ".";
    case ServiceReach::kNoAnswer: return "Сервис не ответил: " + status.reason + ".";
    case ServiceReach::kRunning: break;
  }
  const RunningService& service = status.service;
  std::string text = "Сервис работает";
  if (!service.started.empty()) text += " с " + TimeText(service.started);
  text += ", " + CountOf(static_cast<std::uint64_t>(service.clients), kClients) + ".";
  return text;
}

std::string RowAndService(int row, const std::string& line_words, const std::string& service_line) {
  return "Строка " + Number(row) + ": " + line_words + ". " + service_line;
}

std::string Applied(const ReloadResult& result) {
  struct Part {
    int count;
    const WordForms* participle;  // none: "без изменений"
  };
  const Part parts[] = {
      {result.opened, &kOpened}, {result.closed, &kClosed}, {result.changed, &kChanged}, {result.kept, nullptr}};
  std::string text;
  for (const Part& part : parts) {
    if (part.count == 0) continue;
    const bool first = text.empty();
    if (!first) text += ", ";
    text += part.participle != nullptr ? Agreeing(part.count, *part.participle) : std::string("без изменений");
    // The first count names what it counts.
    text += ' ';
    text += first ? CountOf(static_cast<std::uint64_t>(part.count), kPorts) : Number(part.count);
  }
  if (text.empty()) text = "портов нет";
  text = "Применено: " + text;
  if (result.clients_closed > 0) {
    text += "; " + Agreeing(result.clients_closed, kDisconnected) + " " +
            CountOf(static_cast<std::uint64_t>(result.clients_closed), kClients) + " с изменённым маршрутом";
  }
  if (!result.failed.empty()) {
    text += "; " + Agreeing(static_cast<int>(result.failed.size()), kNotOpened) + " " +
            Number(static_cast<int>(result.failed.size())) + ":";
    for (std::size_t i = 0; i < result.failed.size(); ++i) text += (i == 0 ? " " : "; ") + result.failed[i];
  }
  return text;
}

std::string ApplyRefused(const std::string& reason) {
  return "Сервис не принял таблицу соединений и работает по-прежнему.\n\n" + reason +
         "\n\nТаблица сохранена; исправьте её и примените снова.";
}

std::string ApplyFailed(const std::string& reason) { return "Таблица не применена: " + reason + "."; }

}  // namespace live_texts

}  // namespace ostrel::configurator
