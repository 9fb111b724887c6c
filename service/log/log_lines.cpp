#include "log_lines.h"

#include "modbus/client_session.h"
#include "service_log.h"

#include <asio/error.hpp>

namespace ostrel::log_lines {

// "Cтарт" begins with a Latin C; the line has always been written so, and
// whoever searches the logs for it searches for these bytes.
LogText ServiceStarted() { return "Cтарт сервиса"; }

LogText ServiceExecute() { return "ServiceExecute"; }

LogText SocketOpenFailed(std::int32_t port) {
  return "Произошла ошибка при открытии сокета порт " + std::to_string(port);
}

LogText ComOpenFailed(std::string_view port_name) {
  return LogText("Произошла ошибка при открытии СОМ-порта") + Verbatim{port_name};
}

namespace {

LogText EntryTarget(std::int32_t k, std::string_view target) {
  return LogText("Запись ") + std::to_string(k) + ", «" + Verbatim{target} + "»: ";
}

LogText WhatIsWrong(LogText line, const LineSettingsError& error) {
  using Kind = LineSettingsError::Kind;
  const Verbatim part{error.part};
  switch (error.kind) {
    case Kind::kEmptyPort: return line + "нет имени порта перед запятой";
    case Kind::kBlank: return line + "пробел в части «" + part + "»";
    case Kind::kEmptyPart: return line + "пустая часть между запятыми";
    case Kind::kBadLine: return line + "«" + part + "» не скорость и формат линии (как 19200E81)";
    case Kind::kZeroBaud: return line + "скорость 0 недопустима";
    case Kind::kTwoLines: return line + "вторая скорость «" + part + "»";
    case Kind::kLineAfterOption: return line + "скорость «" + part + "» должна идти сразу после имени порта";
    case Kind::kUnknownOption: return line + "неизвестный параметр «" + part + "»";
    case Kind::kRepeatedOption: return line + "параметр «" + part + "» повторён";
    case Kind::kBadValue: return line + "недопустимое значение «" + part + "»";
    case Kind::kConflict: return line + "несовместимые параметры «" + part + "»";
    case Kind::kNeedsModbus: return line + "параметр «" + part + "» действует только с modbus-rtu или modbus-tcp";
  }
  return line + "«" + part + "»";
}

std::string_view SettingName(platform::LineSettingRefused::Setting setting) {
  using Setting = platform::LineSettingRefused::Setting;
  switch (setting) {
    case Setting::kRate: return "скорость";
    case Setting::kFrame: return "формат линии";
    case Setting::kFlowControl: return "управление потоком";
    case Setting::kControlLine: return "уровень DTR или RTS";
    case Setting::kRs485: return "режим RS-485";
    case Setting::kRs485Delays: return "задержки RS-485";
  }
  return "настройки линии";
}

}  // namespace

LogText LineSettingsProblem(const LineSettingsError& error) {
  return WhatIsWrong("настройки линии не разобраны: ", error);
}

LogText DeviceIsGatewayLineProblem(std::int32_t holder) {
  return "устройство работает шлюзом Modbus записи " + std::to_string(holder) +
         ", запись без modbus-rtu или modbus-tcp его не делит";
}

LogText GatewayDeviceHeldRawProblem(std::int32_t holder) {
  return "устройство занято, его держит запись " + std::to_string(holder) + " без режима шлюза Modbus, шлюз его не делит";
}

LogText GatewayLineDiffersProblem(std::int32_t holder, std::string_view holder_target) {
  return LogText("линия уже работает шлюзом Modbus записи ") + std::to_string(holder) + " («" +
         Verbatim{holder_target} + "»), записи одной линии должны совпадать во всём, кроме modbus-rtu и modbus-tcp";
}

LogText PortOutOfRangeProblem(int field, std::int32_t value) {
  return "поле " + std::to_string(field) + " (" + std::to_string(value) +
         ") не номер порта от 1 до 65535, порт не открыт";
}

LogText PortOutOfRange(std::int32_t k, int field, std::int32_t value) {
  return "Запись " + std::to_string(k) + ": " + PortOutOfRangeProblem(field, value);
}

LogText GatewayPortSharedProblem(std::int32_t port, std::int32_t holder) {
  return "порт " + std::to_string(port) + " уже открыт записью " + std::to_string(holder) +
         ", порт шлюза Modbus не делится с другими записями";
}

LogText PortHeldByGatewayProblem(std::int32_t port, std::int32_t holder) {
  return "порт " + std::to_string(port) + " занят шлюзом Modbus записи " + std::to_string(holder) +
         ", порт шлюза не делится с другими записями";
}

LogText GatewayPortModeDiffersProblem(std::int32_t port, std::int32_t holder) {
  return "порт " + std::to_string(port) + " уже открыт записью " + std::to_string(holder) +
         " в другом режиме Modbus, порт делят записи одного режима";
}

LogText GatewayPortUnitsMissingProblem(std::int32_t port, std::int32_t holder) {
  return "порт " + std::to_string(port) + " уже открыт записью " + std::to_string(holder) +
         ", порт шлюза Modbus делят только записи, у каждой из которых есть units=";
}

LogText GatewayPortUnitsOverlapProblem(std::int32_t port, std::int32_t holder, std::string_view units) {
  return LogText("номера units=") + units + " на порту " + std::to_string(port) +
         " пересекаются с номерами записи " + std::to_string(holder);
}

LogText GatewayPortListenerDiffersProblem(std::int32_t port, std::int32_t holder) {
  return "порт " + std::to_string(port) + " уже открыт записью " + std::to_string(holder) +
         " с другими bind= или allow=, записи общего порта задают их одинаково";
}

LogText LineSettingRefusal(const platform::LineSettingRefused& refusal) {
  using Setting = platform::LineSettingRefused::Setting;
  LogText line = LogText("не удалось установить ") + SettingName(refusal.setting()) + ": ";
  if (refusal.reason()) return line + platform::ErrorText(refusal.reason());
  if (refusal.setting() == Setting::kRate) return line + "фактическая скорость " + refusal.actual();
  if (!refusal.actual().empty()) return line + "драйвер установил " + refusal.actual();
  return line + "система их не поддерживает";
}

LogText DeviceHeldBy(std::int32_t holder) { return "устройство занято, его держит запись " + std::to_string(holder); }

LogText LineSettingsInvalid(std::int32_t k, std::string_view target, const LineSettingsError& error) {
  return EntryTarget(k, target) + LineSettingsProblem(error);
}

LogText DeviceIsGatewayLine(std::int32_t k, std::string_view target, std::int32_t holder) {
  return EntryTarget(k, target) + DeviceIsGatewayLineProblem(holder);
}

LogText GatewayDeviceHeldRaw(std::int32_t k, std::string_view target, std::int32_t holder) {
  return EntryTarget(k, target) + GatewayDeviceHeldRawProblem(holder);
}

LogText GatewayLineDiffers(std::int32_t k, std::string_view target, std::int32_t holder,
                           std::string_view holder_target) {
  return EntryTarget(k, target) + GatewayLineDiffersProblem(holder, holder_target);
}

LogText GatewayPortShared(std::int32_t k, std::int32_t port, std::int32_t holder) {
  return "Запись " + std::to_string(k) + ": " + GatewayPortSharedProblem(port, holder);
}

LogText PortHeldByGateway(std::int32_t k, std::int32_t port, std::int32_t holder) {
  return "Запись " + std::to_string(k) + ": " + PortHeldByGatewayProblem(port, holder);
}

LogText GatewayPortShareRefused(std::int32_t k, const LogText& problem) {
  return "Запись " + std::to_string(k) + ": " + problem;
}

LogText UnitQuarantined(std::string_view line, int unit, bool started) {
  const LogText head = LogText("Линия ") + line + ": устройство " + std::to_string(unit);
  return started ? head + " не отвечает, запросы к нему отклоняются до его ответа на пробный запрос"
                 : head + " снова отвечает";
}

LogText ModbusClientClosed(std::string_view peer, std::int32_t port, modbus::CloseReason reason) {
  const LogText line = LogText("Клиент ") + peer + " порта " + std::to_string(port) + " отключён: ";
  switch (reason) {
    case modbus::CloseReason::kGarbage: return line + "в потоке больше шума, чем кадров Modbus RTU";
    case modbus::CloseReason::kBadProtocol: return line + "заголовок Modbus TCP с идентификатором протокола не 0";
    case modbus::CloseReason::kBadLength: return line + "заголовок Modbus TCP с недопустимой длиной";
  }
  return line + "поток не разобран";
}

LogText LineSettingNotTaken(std::int32_t k, std::string_view target, const platform::LineSettingRefused& refusal) {
  return EntryTarget(k, target) + LineSettingRefusal(refusal);
}

LogText ComPortHeld(std::int32_t k, std::string_view target, std::int32_t holder) {
  return EntryTarget(k, target) + DeviceHeldBy(holder);
}

LogText ComPortNotOpened(std::int32_t k, std::string_view target, std::string_view reason) {
  return EntryTarget(k, target) + "порт не открыт: " + reason;
}

LogText ClientStoppedReading(std::string_view peer, std::int32_t port) {
  return LogText("Клиент ") + peer + " порта " + std::to_string(port) + " не принимает данные, соединение закрыто";
}

LogText AcceptFailed(std::int32_t port, const std::error_code& ec) {
  return "Не удаётся принять соединение на порту " + std::to_string(port) + ": " + platform::ErrorText(ec);
}

LogText ClientRefused(std::int32_t port, std::size_t max_clients) {
  return "Новый клиент порта " + std::to_string(port) + " отклонён: соединений уже " + std::to_string(max_clients);
}

LogText TcpTargetProblem(const LineSettingsError& error) { return WhatIsWrong("параметры порта не разобраны: ", error); }

LogText TcpTargetInvalid(std::int32_t k, std::string_view target, const LineSettingsError& error) {
  return EntryTarget(k, target) + TcpTargetProblem(error);
}

LogText ClientNotAdmitted(std::int32_t port, std::string_view address) {
  return "Клиент " + std::string(address) + " порта " + std::to_string(port) +
         " отклонён: адреса нет в списке allow=";
}

LogText ClientNoLongerAdmitted(std::string_view peer, std::int32_t port) {
  return "Клиент " + std::string(peer) + " порта " + std::to_string(port) +
         " отключён: новый список allow= его не допускает";
}

LogText ClientOverLimit(std::int32_t port, std::string_view address, std::size_t max_clients) {
  return "Клиент " + std::string(address) + " порта " + std::to_string(port) + " отклонён: клиентов уже " +
         std::to_string(max_clients) + " (maxclients=" + std::to_string(max_clients) + ")";
}

LogText ClientReplaced(std::string_view old_peer, std::int32_t port, std::string_view newcomer) {
  return "Клиент " + std::string(old_peer) + " порта " + std::to_string(port) + " отключён: его сменил клиент " +
         std::string(newcomer) + " (exclusive)";
}

LogText ClientIdleClosed(std::string_view peer, std::int32_t port, std::uint32_t seconds) {
  return "Клиент " + std::string(peer) + " порта " + std::to_string(port) + " отключён: молчал " +
         std::to_string(seconds) + " с (idle=" + std::to_string(seconds) + ")";
}

LogText WriteRefused(std::int32_t k, std::string_view master, std::uint8_t unit, std::uint8_t function,
                     bool readonly) {
  return "Запись " + std::to_string(k) + ": запрос функции " + std::to_string(function) + " к устройству " +
         std::to_string(unit) + " от " + std::string(master) + " не пропущен: " +
         (readonly ? "шлюз только для чтения (readonly)" : "адреса нет в списке writers=");
}

LogText AuditLosing(std::string_view path) {
  return LogText("Журнал записи ") + path + " не пишется, его строки теряются";
}

LogText AuditLost(std::string_view path, std::uint64_t lost) {
  return LogText("Журнал записи ") + path + " пишется снова, потеряно строк: " + std::to_string(lost);
}

LogText ComPortLost(std::string_view port_name, const std::error_code& ec) {
  const std::string reason = ec == asio::error::eof ? "устройство отключено" : platform::ErrorText(ec);
  return LogText("Ошибка СОМ-порта ") + Verbatim{port_name} + ", порт закрыт: " + reason;
}

LogText ComPortReopened(std::string_view port_name) {
  return LogText("СОМ-порт ") + Verbatim{port_name} + " снова открыт";
}

LogText ComSettingsRefused(std::string_view port_name, std::string_view reason) {
  return LogText("СОМ-порт ") + Verbatim{port_name} + " не принял новые настройки и закрыт до повторного открытия: " +
         reason;
}

LogText ComSettingsChanged(std::string_view port_name, std::string_view settings) {
  return LogText("СОМ-порт ") + Verbatim{port_name} + " переведён на настройки " + Verbatim{settings};
}

LogText RouteChangedClientsClosed(std::int32_t port) {
  return "Маршрут порта " + std::to_string(port) + " изменён, его клиенты отключены";
}

LogText StartTableUnreadable(std::string_view reason) {
  return LogText("Таблица не прочитана, сервис не запущен: ") + reason;
}

LogText ReloadRefused(std::string_view reason) {
  return LogText("Таблица не перечитана, ничего не изменено: ") + reason;
}

LogText ComWriteTimedOut(std::string_view port_name, std::size_t dropped) {
  return LogText("Запись в СОМ-порт ") + Verbatim{port_name} + " не завершилась вовремя, отброшено байт: " +
         std::to_string(dropped);
}

LogText RepeatsLeftOut(std::uint64_t count, std::string_view line) {
  return LogText("Пропущено повторов: " + std::to_string(count) + ", строка: ") + Verbatim{line};
}

LogText ControlChannelMissing(std::string_view reason) {
  return LogText("Канал управления не открыт: ") + reason;
}

LogText ControlChannelRemark(std::string_view remark) { return LogText("Канал управления открыт: ") + remark; }

LogText TableNotFound(std::string_view path) {
  return LogText("Таблица соединений не найдена: ") + path + ", сервис работает без записей";
}

LogText ServiceStopped() { return "Сервис остановлен"; }

LogText Exception(const std::exception& e) {
  return LogText(e.what()) + " . Class Name = " + ExceptionClassName(e);
}

std::string StartEvent() { return "Cтарт сервиса \"Мерталь\""; }

std::string ServiceFailed(std::string_view step, const std::exception& e) {
  return "Service failed on " + std::string(step) + ": " + e.what();
}

std::string CommandLineRefused(std::string_view reason) { return "Service not started: " + std::string(reason); }

std::string InstallSucceeded() { return "Service installed successfully"; }

std::string UninstallSucceeded() { return "Service uninstalled successfully"; }

namespace {

std::string SwitchFailed(std::string_view display_name, std::string_view verb, std::string_view reason) {
  return "Service \"" + std::string(display_name) + "\" failed to " + std::string(verb) + " with error: \"" +
         std::string(reason) + "\"";
}

}  // namespace

std::string InstallFailed(std::string_view display_name, std::string_view reason) {
  return SwitchFailed(display_name, "install", reason);
}

std::string UninstallFailed(std::string_view display_name, std::string_view reason) {
  return SwitchFailed(display_name, "uninstall", reason);
}

std::string ServiceCannotStart(std::string_view display_name, std::string_view reason) {
  return "Service \"" + std::string(display_name) + "\" cannot start: \"" + std::string(reason) + "\"";
}

}  // namespace ostrel::log_lines
