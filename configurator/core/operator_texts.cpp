#include "operator_texts.h"

#include "russian_plural.h"
#include "table_file.h"
#include "tcp_target.h"

namespace ostrel::configurator {

namespace operator_texts {

namespace {

std::string RowList(const std::vector<int>& rows) {
  std::string list;
  for (const int row : rows) list += (list.empty() ? "" : ", ") + std::to_string(row);
  return list;
}

std::string Quoted(std::string_view text) { return "«" + std::string(text) + "»"; }

std::string WhatIsWrong(const ostrel::LineSettingsError& error) {
  using Kind = ostrel::LineSettingsError::Kind;
  switch (error.kind) {
    case Kind::kEmptyPort: return "нет имени порта перед запятой";
    case Kind::kBlank: return "пробел в части " + Quoted(error.part);
    case Kind::kEmptyPart: return "пустая часть между запятыми";
    case Kind::kBadLine: return Quoted(error.part) + " не скорость и формат линии (как 19200E81)";
    case Kind::kZeroBaud: return "скорость 0 недопустима";
    case Kind::kTwoLines: return "вторая скорость " + Quoted(error.part);
    case Kind::kLineAfterOption: return "скорость " + Quoted(error.part) + " должна идти сразу после имени порта";
    case Kind::kUnknownOption: return "неизвестный параметр " + Quoted(error.part);
    case Kind::kRepeatedOption: return "параметр " + Quoted(error.part) + " повторён";
    case Kind::kBadValue: return "недопустимое значение " + Quoted(error.part);
    case Kind::kConflict: return "несовместимые параметры " + Quoted(error.part);
    case Kind::kNeedsModbus: return "параметр " + Quoted(error.part) + " действует только с modbus-rtu или modbus-tcp";
  }
  return Quoted(error.part);
}

std::string ParityText(ostrel::Parity parity) {
  switch (parity) {
    case ostrel::Parity::kEven: return "чётность";
    case ostrel::Parity::kOdd: return "нечётность";
    case ostrel::Parity::kMark: return "бит чётности всегда 1 (mark)";
    case ostrel::Parity::kSpace: return "бит чётности всегда 0 (space)";
    case ostrel::Parity::kNone: break;
  }
  return "без чётности";
}

std::string StopBitsText(int data_bits, int stop_bits) {
  if (stop_bits == 1) return "1 стоповый бит";
  return data_bits == 5 ? "1,5 стоповых бита" : "2 стоповых бита";
}

std::string_view OptionText(LineOption option) {
  switch (option) {
    case LineOption::kRtsCts: return "rtscts — аппаратное управление потоком (RTS/CTS)";
    case LineOption::kXonXoff: return "xonxoff — программное управление потоком (XON/XOFF)";
    case LineOption::kRs485: return "rs485 — передатчиком RS-485 управляет драйвер";
    case LineOption::kDtr: return "dtr=on — DTR включён, пока порт открыт";
    case LineOption::kRts: return "rts=on — RTS включён, пока порт открыт";
    case LineOption::kModbusRtu: return "modbus-rtu — шлюз Modbus, клиенты шлют кадры RTU";
    case LineOption::kModbusTcp: return "modbus-tcp — шлюз Modbus, клиенты шлют запросы Modbus TCP";
    case LineOption::kBroadcast: return "broadcast — запись на адрес 0 идёт всем устройствам линии";
    case LineOption::kReadOnly: return "readonly — только чтение: запись через шлюз запрещена";
  }
  return {};
}

std::string ValueText(LineValue value, std::uint32_t amount) {
  const std::string ms = std::to_string(amount) + " мс";
  switch (value) {
    case LineValue::kTimeout: return "ждать ответа " + ms;
    case LineValue::kGuard: return amount == 0 ? "без паузы после ответа" : "пауза " + ms + " после каждого ответа";
    case LineValue::kRetries:
      return amount == 0 ? "чтение без ответа не повторять"
                         : "чтение без ответа повторить до " + std::to_string(amount) + " раз";
    case LineValue::kQuarantine:
      return amount == 0 ? "без карантина"
                         : "после " + std::to_string(amount) + " тайм-аутов подряд устройство на карантине";
  }
  return std::to_string(amount);
}

// Addresses and networks as the operator wrote them in the list, with commas.
std::string AddressListText(const std::vector<ostrel::IpNetwork>& list) {
  std::string text;
  for (const ostrel::IpNetwork& network : list) {
    if (!text.empty()) text += ", ";
    text += ostrel::PrintIpNetwork(network);
  }
  return text;
}

// The options of a listening port in words, each after ", ".
std::string ListenerText(const ostrel::ListenerOptions& options) {
  std::string text;
  if (options.bind) {
    const ostrel::IpAddress& address = *options.bind;
    if (address.IsUnspecified()) {
      text += address.IsV4() ? ", приём на всех адресах IPv4" : ", приём на всех адресах IPv6 и IPv4";
    } else {
      text += ", приём только на адресе " + ostrel::PrintIpAddress(address);
    }
  }
  if (!options.allow.empty()) text += ", подключения только с " + AddressListText(options.allow);
  if (options.max_clients != 0) {
    text += ", не больше " + std::to_string(options.max_clients) + " " +
            std::string(PluralForm(options.max_clients, {"клиента", "клиентов", "клиентов"})) + " сразу";
  }
  if (options.exclusive) text += ", один клиент: новый отключает прежнего";
  if (options.idle_seconds != 0) {
    text += ", клиент, молчащий " + std::to_string(options.idle_seconds) + " с, отключается";
  }
  return text;
}

std::string GatewayText(const ostrel::LineSettings& line) {
  if (!line.modbus) return {};
  std::string text = line.modbus == ostrel::ModbusMode::kRtu ? ", шлюз Modbus RTU" : ", шлюз Modbus TCP";
  text += ", ожидание ответа " + std::to_string(line.modbus_timeout_ms) + " мс";
  if (line.modbus_guard_ms != 0) text += ", пауза после ответа " + std::to_string(line.modbus_guard_ms) + " мс";
  if (line.modbus_retries != 0) text += ", повтор чтения до " + std::to_string(line.modbus_retries) + " раз";
  if (line.modbus_quarantine != 0) {
    text += ", карантин после " + std::to_string(line.modbus_quarantine) + " тайм-аутов подряд";
  }
  if (line.modbus_broadcast) text += ", широковещательная запись";
  if (line.modbus_silence_ms != ostrel::LineSettings{}.modbus_silence_ms) {
    text += ", конец ответа по тишине " + std::to_string(line.modbus_silence_ms) + " мс";
  }
  if (line.modbus_readonly) text += ", только чтение: запись запрещена";
  if (!line.modbus_writers.empty()) text += ", запись только с " + AddressListText(line.modbus_writers);
  return text;
}

}  // namespace

std::string HeaderTip(int column, std::string_view cut_header) {
  std::string tip(cut_header);
  if (column == ostrel::kFieldTarget) {
    if (!tip.empty()) tip += "\n";
    tip +=
        "СОМ-порт: имя, затем через запятую скорость и формат линии и параметры (COM3,19200E81,rs485); "
        "шлюз Modbus: modbus-rtu или modbus-tcp, timeout=<мс>, broadcast (COM3,19200E81,modbus-tcp,timeout=500).\n"
        "ТСР IP соединение: номер порта, к которому подключается сервер.";
  }
  return tip;
}

std::string PathText(const std::filesystem::path& file) {
  const std::u8string text = file.u8string();
  return std::string(text.begin(), text.end());
}

std::string LoadFailure(const std::filesystem::path& file, const std::string& reason) {
  return "Не удалось прочитать таблицу соединений\n" + PathText(file) + "\n\n" + reason;
}

std::string SaveFailure(const std::filesystem::path& file, const std::string& reason) {
  return "Не удалось сохранить таблицу соединений; файл остался прежним.\n" + PathText(file) + "\n\n" + reason;
}

std::string UnwritableCell(int column, int row, const std::string& code_page) {
  return "Текст в строке " + std::to_string(row) + ", столбце " + std::to_string(column) +
         " содержит знаки, которых нет в кодировке " + code_page + " этой таблицы.";
}

std::string ReplaceUnreadTable(const std::filesystem::path& file, const std::string& reason, int entries) {
  const std::string what = entries == 0 ? "Сохранение удалит этот файл: в окне нет ни одной строки с портом и целью."
                                        : "Сохранение заменит его содержимое тем, что показано в окне.";
  return "При запуске таблицу соединений не удалось прочитать, поэтому окно её не показывает:\n" + PathText(file) +
         "\n" + reason + "\n\n" + what + " Прежние записи будут потеряны.\n\nВсё равно сохранить?";
}

std::string RemoveTable(const std::filesystem::path& file, int file_entries) {
  return "В окне нет ни одной строки с входящим портом и целью. Сохранение удалит таблицу соединений\n" +
         PathText(file) + "\nс её записями (" + std::to_string(file_entries) + ").\n\nВсё равно сохранить?";
}

namespace {

std::string SavedSummary(int entries, const std::vector<int>& skipped_rows, std::string_view between) {
  std::string text = entries == 0 ? "Таблица соединений сохранена: записей нет, файл удалён."
                                  : "Таблица соединений сохранена, записей: " + std::to_string(entries) + ".";
  if (!skipped_rows.empty()) {
    text += between;
    text += "Не сохранены строки без входящего порта или цели: " + RowList(skipped_rows) + ".";
  }
  return text;
}

}  // namespace

std::string Saved(int entries, const std::vector<int>& skipped_rows, const std::vector<std::string>& warnings) {
  std::string text = SavedSummary(entries, skipped_rows, " ");
  if (!warnings.empty()) {
    text += " Внимание:";
    for (const auto& warning : warnings) text += " " + warning;
  }
  return text;
}

std::string SavedWithWarnings(int entries, const std::vector<int>& skipped_rows,
                              const std::vector<std::string>& warnings) {
  std::string text = SavedSummary(entries, skipped_rows, "\n") + "\n\nВнимание:";
  for (const auto& warning : warnings) text += "\n• " + warning;
  return text;
}

std::string RefusedCharacter(char character) {
  switch (character) {
    case ';': return "Знак «;» в поле недопустим: он отделяет поля друг от друга.";
    case '\0': return "Нулевой знак в поле недопустим: на нём чтение таблицы останавливается.";
    default: return "Перевод строки в поле недопустим: одна строка таблицы — одна запись.";
  }
}

std::string SerialLine(std::string_view target) {
  const ostrel::SerialTargetParse parsed = ostrel::ParseSerialTarget(target);
  const std::string port = "СОМ-порт " + Quoted(parsed.target.port);
  if (!parsed.ok()) return port + ": настройки линии не разобраны: " + WhatIsWrong(*parsed.error) + ".";
  const ostrel::LineSettings& line = parsed.target.line;
  std::string text = port + ": " + std::to_string(line.baud) + " бод, " + ParityText(line.parity) + ", " +
                     std::to_string(line.data_bits) + " бит данных, " + StopBitsText(line.data_bits, line.stop_bits);
  if (line.rtscts) text += ", аппаратное управление потоком (RTS/CTS)";
  if (line.xonxoff) text += ", программное управление потоком (XON/XOFF)";
  if (line.dtr) text += ", DTR включён";
  if (line.rts) text += ", RTS включён";
  if (line.rs485) {
    text += ", RS-485";
    if (line.rs485_before_ms != 0 || line.rs485_after_ms != 0) {
      text += " (задержка до передачи " + std::to_string(line.rs485_before_ms) + " мс, после " +
              std::to_string(line.rs485_after_ms) + " мс)";
    }
  }
  return text + GatewayText(line) + ListenerText(line.listener) + ".";
}

std::string TcpTargetLine(std::string_view target) {
  const ostrel::TcpTargetParse parsed = ostrel::ParseTcpTarget(target);
  const std::string port = "Порт ТСР " + Quoted(ostrel::TcpPortTextOf(target));
  if (!parsed.ok()) return port + ": параметры не разобраны: " + WhatIsWrong(*parsed.error) + ".";
  std::string text;
  for (const auto& [side, options] : {std::pair{"входящий порт — ", &parsed.target.device},
                                      std::pair{"порт ТСР — ", &parsed.target.server}}) {
    const std::string said = ListenerText(*options);
    if (said.empty()) continue;
    text += (text.empty() ? ": " : "; ") + std::string(side) + said.substr(2);
  }
  return text.empty() ? std::string() : port + text + ".";
}

std::string LineChoiceItem(const LineChoice& choice) {
  std::string text = choice.marked ? "• " : "";
  switch (choice.what) {
    case LineChoice::What::kBaud:
      text += std::to_string(choice.baud) + " бод";
      break;
    case LineChoice::What::kFrame: {
      const LineFrame& frame = choice.frame;
      text += std::to_string(frame.data_bits);
      text += static_cast<char>(frame.parity);
      text += std::to_string(frame.stop_bits) + " — " + std::to_string(frame.data_bits) + " бит данных, " +
              ParityText(frame.parity) + ", " + StopBitsText(frame.data_bits, frame.stop_bits);
      break;
    }
    case LineChoice::What::kOption:
      text += OptionText(choice.option);
      break;
    case LineChoice::What::kValue:
      text += RuleOf(choice.value).name;
      // quarantine=0 is no Target's text: off is the option left out.
      if (choice.value != LineValue::kQuarantine || choice.amount != 0) text += "=" + std::to_string(choice.amount);
      text += " — " + ValueText(choice.value, choice.amount);
      if (choice.amount == DefaultOf(choice.value)) text += " (по умолчанию)";
      break;
  }
  return text;
}

std::string LineChoiceRefused(std::string_view target, const ChosenLine& chosen) {
  if (chosen.outcome == ChosenLine::Outcome::kNoPort) {
    return "Сначала укажите порт: настройки линии пишутся после его имени.";
  }
  if (chosen.outcome == ChosenLine::Outcome::kRefused) {
    return "Этот выбор не подходит к настройкам линии в " + Quoted(target) + ": " + WhatIsWrong(*chosen.error) +
           ". Ячейка не изменена.";
  }
  return "Настройки линии в " + Quoted(target) + " не разобраны: " + WhatIsWrong(*chosen.error) +
         ". Выбор из списка их не заменит: исправьте текст в поле порта.";
}

std::string LineSettingsInvalid(int row, int column, const std::string& text, const ostrel::LineSettingsError& error) {
  return "Строка " + std::to_string(row) + ", столбец " + std::to_string(column) + ": настройки линии в " +
         Quoted(text) + " не разобраны: " + WhatIsWrong(error) + "; служба не откроет этот порт.";
}

std::string TcpOptionsInvalid(int row, int column, const std::string& text, const ostrel::LineSettingsError& error) {
  return "Строка " + std::to_string(row) + ", столбец " + std::to_string(column) + ": параметры в " + Quoted(text) +
         " не разобраны: " + WhatIsWrong(error) + "; служба не откроет эти порты.";
}

std::string OneDeviceInRows(const std::string& name, const std::vector<int>& rows, int column) {
  return "Одно устройство " + Quoted(name) + " указано в строках " + RowList(rows) + " (столбец " +
         std::to_string(column) + "); служба откроет его только для первой.";
}

std::string DuplicateIncomingPort(std::int32_t port, const std::vector<int>& rows) {
  return "Входящий порт " + std::to_string(port) + " указан в нескольких строках: " + RowList(rows) + ".";
}

std::string IncomingAndTarget(std::int32_t port, int incoming_row, int target_row) {
  return "Порт " + std::to_string(port) + " — входящий в строке " + std::to_string(incoming_row) +
         " и порт ТСР в строке " + std::to_string(target_row) + ".";
}

std::string IncomingPortOutOfRange(int row, const std::string& text) {
  return "Строка " + std::to_string(row) + ": входящий порт " + Quoted(text) + " вне диапазона 1–65535.";
}

std::string TcpPortOutOfRange(int row, const std::string& text) {
  return "Строка " + std::to_string(row) + ": порт ТСР " + Quoted(text) + " вне диапазона 1–65535.";
}

std::string TcpPortNotANumber(int row, const std::string& text) {
  return "Строка " + std::to_string(row) + ": порт ТСР " + Quoted(text) +
         " не число; служба этот порт не откроет.";
}

std::string AccessOptionsNeedThisVersion(const std::vector<int>& rows) {
  return std::string(rows.size() == 1 ? "Строка " : "Строки ") + RowList(rows) +
         ": параметры доступа (allow=, bind=, maxclients=, exclusive, idle=, readonly, writers=) понимает только "
         "служба этой версии или новее; прежние версии прочтут их иначе и откроют порт для всех — не отдавайте им "
         "эту таблицу.";
}

}  // namespace operator_texts

}  // namespace ostrel::configurator
