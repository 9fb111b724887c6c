// Every line the service logs, byte for byte: operators and their scripts
// search the logs for these texts, so no rework may change one.
#include "entries/reload_lines.h"
#include "log/log_lines.h"
#include "modbus/client_session.h"
#include "log/socket_error.h"

#include <asio/error.hpp>
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace ostrel {
namespace {

// One row of the table below: the text a builder made beside the text it must equal. Both sides
// are std::string, so the check compares lengths and bytes and does not care about encoding; a row
// may mix UTF-8 text with the Windows-1251 bytes of kNarrowPortName.
struct LineCase {
  // Points at a string literal, so it stays valid without a copy. It only labels a failure and
  // takes no part in the comparison, but a name used twice would leave two rows hard to tell apart
  // in the output.
  const char* name;
  // Owned here, because the object whose Native() gives the text is a temporary that is gone once
  // the row has been built; a view or pointer in its place could dangle.
  std::string line;
  // Spelled out as a literal and not built with the functions under test, or a changed text would
  // change on both sides and still match. The one part shared with the input is kNarrowPortName:
  // its bytes D1 CE CC 33 must come out of the builder as they went in.
  std::string expected;
};

// A port name of the table in Windows-1251 ("СОМ3"): it goes out as it stands.
const std::string kNarrowPortName = "\xD1\xCE\xCC" "3";

// A reload that opened one listener, closed another with two clients, and
// left a table of entries entries.
ReloadReport Report(std::size_t entries) {
  // Fields not set below keep the values a new report starts with. The expected lines count on
  // zeros there: «изменено 0», «без изменений 0», «не открыто 0».
  ReloadReport report;
  report.opened.push_back(ListenerItem(4001));
  report.closed.push_back(ListenerItem(4002));
  // Set by hand and independent of the closed list: one closed listener goes with two clients, so
  // a builder that mixed up the two counts would give a wrong line.
  report.clients_closed = 2;
  // Chooses the wording and is not printed as a number: Report(3) gives «Таблица перечитана:»,
  // Report(0) gives «Таблица перечитана, она пуста:», and the counts after the colon are the same
  // for both.
  report.entries = entries;
  return report;
}

// Makes the whole table anew on each call, pairing the result of a builder called with fixed
// arguments with its expected text. Where the arguments choose the wording, there are several
// rows: ComPortLost says «устройство отключено» for asio::error::eof but gives the system's own
// message for EIO. A builder that gains a new wording needs a row here, or this test would not
// notice a change in it.
std::vector<LineCase> Lines() {
  using namespace log_lines;
  // The message is not the program's own: "Too many open files" is what the C library on Linux
  // says for EMFILE, and the rows with EIO and ENOTTY rely on system texts in the same way. On a
  // platform with other error texts these rows would fail though the builders had not changed.
  const std::error_code out_of_descriptors(EMFILE, std::system_category());
  // Odd spellings in the expected texts must stay: no blank between «СОМ-порта» and COM3 in
  // ComOpenFailed, a blank before the full stop in the exception lines, and a Latin C followed by
  // escapes for four Cyrillic letters. Three rows show how the ending for a refused line setting
  // is picked: the error code ENOTTY ends in that error's message, no error but the value 100:0
  // ends in «драйвер установил 100:0», and neither of them ends in «система их не поддерживает».
  // The rows from StartEvent on are plain strings already and need no Native().
  return {
      // The first letter is a Latin C.
      {"ServiceStarted", ServiceStarted().Native(), "C\u0442\u0430\u0440\u0442 сервиса"},
      {"ServiceExecute", ServiceExecute().Native(), "ServiceExecute"},
      {"SocketOpenFailed", SocketOpenFailed(4001).Native(), "Произошла ошибка при открытии сокета порт 4001"},
      {"ComOpenFailed", ComOpenFailed("COM3").Native(), "Произошла ошибка при открытии СОМ-портаCOM3"},
      {"ComOpenFailedNarrowName", ComOpenFailed(kNarrowPortName).Native(),
       "Произошла ошибка при открытии СОМ-порта" + kNarrowPortName},
      {"ClientStoppedReading", ClientStoppedReading("127.0.0.1:50312", 5002).Native(),
       "Клиент 127.0.0.1:50312 порта 5002 не принимает данные, соединение закрыто"},
      {"AcceptFailed", AcceptFailed(4002, out_of_descriptors).Native(),
       "Не удаётся принять соединение на порту 4002: Too many open files"},
      {"ComPortVanished", ComPortLost("/dev/ttyUSB0", asio::error::eof).Native(),
       "Ошибка СОМ-порта /dev/ttyUSB0, порт закрыт: устройство отключено"},
      {"ComPortFailed", ComPortLost(kNarrowPortName, std::error_code(EIO, std::system_category())).Native(),
       "Ошибка СОМ-порта " + kNarrowPortName + ", порт закрыт: Input/output error"},
      {"ComPortReopened", ComPortReopened("COM3").Native(), "СОМ-порт COM3 снова открыт"},
      {"LineSettingsInvalid",
       LineSettingsInvalid(3, "COM3,19200X81", {LineSettingsError::Kind::kBadLine, "19200X81"}).Native(),
       "Запись 3, «COM3,19200X81»: настройки линии не разобраны: «19200X81» не скорость и формат линии (как "
       "19200E81)"},
      {"LineSettingsInvalidNarrowName",
       LineSettingsInvalid(1, kNarrowPortName + ",x", {LineSettingsError::Kind::kUnknownOption, "x"}).Native(),
       "Запись 1, «" + kNarrowPortName + ",x»: настройки линии не разобраны: неизвестный параметр «x»"},
      {"DeviceIsGatewayLine", DeviceIsGatewayLine(5, "COM3,19200E81", 2).Native(),
       "Запись 5, «COM3,19200E81»: устройство работает шлюзом Modbus записи 2, запись без modbus-rtu или "
       "modbus-tcp его не делит"},
      {"GatewayDeviceHeldRaw", GatewayDeviceHeldRaw(5, kNarrowPortName + ",modbus-rtu", 1).Native(),
       "Запись 5, «" + kNarrowPortName + ",modbus-rtu»: устройство занято, его держит запись 1 без режима шлюза "
       "Modbus, шлюз его не делит"},
      {"GatewayLineDiffers", GatewayLineDiffers(3, "COM3,9600,modbus-tcp", 1, "COM3,19200E81,modbus-rtu").Native(),
       "Запись 3, «COM3,9600,modbus-tcp»: линия уже работает шлюзом Modbus записи 1 («COM3,19200E81,modbus-rtu»), "
       "записи одной линии должны совпадать во всём, кроме modbus-rtu и modbus-tcp"},
      {"GatewayPortShared", GatewayPortShared(4, 502, 2).Native(),
       "Запись 4: порт 502 уже открыт записью 2, порт шлюза Modbus не делится с другими записями"},
      {"PortHeldByGateway", PortHeldByGateway(4, 502, 2).Native(),
       "Запись 4: порт 502 занят шлюзом Modbus записи 2, порт шлюза не делится с другими записями"},
      {"GatewayPortModeDiffers", GatewayPortShareRefused(3, GatewayPortModeDiffersProblem(502, 1)).Native(),
       "Запись 3: порт 502 уже открыт записью 1 в другом режиме Modbus, порт делят записи одного режима"},
      {"GatewayPortUnitsMissing", GatewayPortShareRefused(3, GatewayPortUnitsMissingProblem(502, 1)).Native(),
       "Запись 3: порт 502 уже открыт записью 1, порт шлюза Modbus делят только записи, у каждой из которых есть "
       "units="},
      {"GatewayPortUnitsOverlap", GatewayPortShareRefused(3, GatewayPortUnitsOverlapProblem(502, 2, "5-15")).Native(),
       "Запись 3: номера units=5-15 на порту 502 пересекаются с номерами записи 2"},
      {"GatewayPortListenerDiffers",
       GatewayPortShareRefused(3, GatewayPortListenerDiffersProblem(502, 1)).Native(),
       "Запись 3: порт 502 уже открыт записью 1 с другими bind= или allow=, записи общего порта задают их "
       "одинаково"},
      {"ModbusClientGarbage", ModbusClientClosed("127.0.0.1:50312", 4001, modbus::CloseReason::kGarbage).Native(),
       "Клиент 127.0.0.1:50312 порта 4001 отключён: в потоке больше шума, чем кадров Modbus RTU"},
      {"ModbusClientBadProtocol",
       ModbusClientClosed("127.0.0.1:50312", 502, modbus::CloseReason::kBadProtocol).Native(),
       "Клиент 127.0.0.1:50312 порта 502 отключён: заголовок Modbus TCP с идентификатором протокола не 0"},
      {"ModbusClientBadLength", ModbusClientClosed("127.0.0.1:50312", 502, modbus::CloseReason::kBadLength).Native(),
       "Клиент 127.0.0.1:50312 порта 502 отключён: заголовок Modbus TCP с недопустимой длиной"},
      {"LineRateNotTaken",
       LineSettingNotTaken(2, "ttyUSB0,250000",
                           platform::LineSettingRefused(platform::LineSettingRefused::Setting::kRate, {}, "230400"))
           .Native(),
       "Запись 2, «ttyUSB0,250000»: не удалось установить скорость: фактическая скорость 230400"},
      {"LineRs485Refused",
       LineSettingNotTaken(4, "ttyS1,rs485",
                           platform::LineSettingRefused(platform::LineSettingRefused::Setting::kRs485,
                                                        std::error_code(ENOTTY, std::generic_category())))
           .Native(),
       "Запись 4, «ttyS1,rs485»: не удалось установить режим RS-485: Inappropriate ioctl for device"},
      {"LineRs485DelaysClamped",
       LineSettingNotTaken(4, "ttyS1,rs485=500:0",
                           platform::LineSettingRefused(platform::LineSettingRefused::Setting::kRs485Delays, {},
                                                        "100:0"))
           .Native(),
       "Запись 4, «ttyS1,rs485=500:0»: не удалось установить задержки RS-485: драйвер установил 100:0"},
      {"LineRs485DelaysUnknown",
       LineSettingNotTaken(5, "COM3,rs485=1:1",
                           platform::LineSettingRefused(platform::LineSettingRefused::Setting::kRs485Delays, {}))
           .Native(),
       "Запись 5, «COM3,rs485=1:1»: не удалось установить задержки RS-485: система их не поддерживает"},
      {"ComPortHeld", ComPortHeld(2, "com3,9600", 1).Native(),
       "Запись 2, «com3,9600»: устройство занято, его держит запись 1"},
      {"ComPortNotOpened", ComPortNotOpened(3, "COM7,38400E81", "Не удается найти указанный файл").Native(),
       "Запись 3, «COM7,38400E81»: порт не открыт: Не удается найти указанный файл"},
      {"ComPortNotOpenedNarrowName", ComPortNotOpened(1, kNarrowPortName, "No such file or directory").Native(),
       "Запись 1, «" + kNarrowPortName + "»: порт не открыт: No such file or directory"},
      {"ComWriteTimedOut", ComWriteTimedOut("COM3", 1234).Native(),
       "Запись в СОМ-порт COM3 не завершилась вовремя, отброшено байт: 1234"},
      {"RepeatsLeftOut", RepeatsLeftOut(17, "Ошибка СОМ-порта " + kNarrowPortName).Native(),
       "Пропущено повторов: 17, строка: Ошибка СОМ-порта " + kNarrowPortName},
      {"ControlChannelMissing", ControlChannelMissing("another instance answers on /run/ostrel/ostrel.sock").Native(),
       "Канал управления не открыт: another instance answers on "
       "/run/ostrel/ostrel.sock"},
      {"ControlChannelRemark",
       ControlChannelRemark("removed /run/ostrel/ostrel.sock, a socket of user 1001 in the service's place").Native(),
       "Канал управления открыт: removed /run/ostrel/ostrel.sock, a socket of user 1001 in the service's place"},
      {"StartTableUnreadable", StartTableUnreadable("not a regular file: /opt/ostrel/cnf_port.cfg").Native(),
       "Таблица не прочитана, сервис не запущен: not a regular file: /opt/ostrel/cnf_port.cfg"},
      {"ReloadRefused", ReloadRefused("larger than 16 MiB, the most a table may hold: /opt/ostrel/cnf_port.cfg").Native(),
       "Таблица не перечитана, ничего не изменено: larger than 16 MiB, the most a table may hold: "
       "/opt/ostrel/cnf_port.cfg"},
      {"Reloaded", Reloaded(Report(3)).Native(),
       "Таблица перечитана: открыто 1, закрыто 1, изменено 0, без изменений 0, не открыто 0, отключено клиентов 2"},
      {"ReloadedEmpty", Reloaded(Report(0)).Native(),
       "Таблица перечитана, она пуста: открыто 1, закрыто 1, изменено 0, без изменений 0, не открыто 0, отключено "
       "клиентов 2"},
      {"TableNotFound", TableNotFound("/opt/ostrel/cnf_port.cfg").Native(),
       "Таблица соединений не найдена: /opt/ostrel/cnf_port.cfg, сервис работает без записей"},
      {"ServiceStopped", ServiceStopped().Native(), "Сервис остановлен"},
      {"SocketException", Exception(ESocketError(104)).Native(),
       "Asynchronous socket error 104 . Class Name = ESocketError"},
      {"OtherException", Exception(std::runtime_error("bad_alloc")).Native(),
       "bad_alloc . Class Name = std::runtime_error"},
      {"StartEvent", StartEvent(), "C\u0442\u0430\u0440\u0442 сервиса \"Мерталь\""},
      {"ServiceFailed", ServiceFailed("start", std::runtime_error("cannot read /opt/ostrel/cnf_port.cfg")),
       "Service failed on start: cannot read /opt/ostrel/cnf_port.cfg"},
      {"CommandLineRefused", CommandLineRefused("unknown switch \"/x\""),
       "Service not started: unknown switch \"/x\""},
      {"InstallSucceeded", InstallSucceeded(), "Service installed successfully"},
      {"UninstallSucceeded", UninstallSucceeded(), "Service uninstalled successfully"},
      {"InstallFailed", InstallFailed("Орвилан (Quendrix)", "Access is denied."),
       "Service \"Орвилан (Quendrix)\" failed to install with error: \"Access is denied.\""},
      {"UninstallFailed", UninstallFailed("Орвилан (Quendrix)", "systemd is not running on this system"),
       "Service \"Орвилан (Quendrix)\" failed to uninstall with error: \"systemd is not running on this system\""},
      {"ServiceCannotStart", ServiceCannotStart("Орвилан (Quendrix)", "Access is denied."),
       "Service \"Орвилан (Quendrix)\" cannot start: \"Access is denied.\""},
  };
}

TEST(LogLines, EveryLineKeepsItsBytes) {
  for (const LineCase& c : Lines()) {
    // Adds the row's name to a failure inside this pass of the loop. Without it the output would
    // show two texts but not which row they belong to.
    SCOPED_TRACE(c.name);
    // EXPECT and not ASSERT, which would leave the test at the first mismatch and hide the rows
    // after it. One blank more or less, or a Latin letter in place of a Cyrillic one that looks
    // the same, is enough to fail.
    EXPECT_EQ(c.line, c.expected);
  }
}

}  // namespace
}  // namespace ostrel
