#include "log_lines.h"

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

// "СОМ" is in Cyrillic letters here, so a search of the logs for the Latin spelling does not find
// this line.
LogText ComOpenFailed(std::string_view port_name) {
  return LogText("Произошла ошибка при открытии СОМ-порта") + Verbatim{port_name};
}

// As in ModbusClientClosed, the port must not be read from the connection after it has closed, or
// the line would show -1.
LogText ClientStoppedReading(std::string_view peer, std::int32_t port) {
  return LogText("Клиент ") + peer + " порта " + std::to_string(port) + " не принимает данные, соединение закрыто";
}

LogText AcceptFailed(std::int32_t port, const std::error_code& ec) {
  return "Не удаётся принять соединение на порту " + std::to_string(port) + ": " + platform::ErrorText(ec);
}

LogText ComPortLost(std::string_view port_name, const std::error_code& ec) {
  // End of file is asio's own code for a stream that ended, not a system error, so it is worded as
  // a disconnected device; other codes go through ErrorText.
  const std::string reason = ec == asio::error::eof ? "устройство отключено" : platform::ErrorText(ec);
  return LogText("Ошибка СОМ-порта ") + Verbatim{port_name} + ", порт закрыт: " + reason;
}

LogText ComPortReopened(std::string_view port_name) {
  return LogText("СОМ-порт ") + Verbatim{port_name} + " снова открыт";
}

// The number stands after "байт: " so that the wording needs no agreement with it.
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

// The exception is taken by reference, so what() answers for its real type; passing it by value
// would slice it. The text and the class name are joined by " . Class Name = ", spaces included.
LogText Exception(const std::exception& e) {
  return LogText(e.what()) + " . Class Name = " + ExceptionClassName(e);
}

std::string StartEvent() { return "Cтарт сервиса \"Мерталь\""; }

// The view is copied into a std::string because joining a string and a view with + is not
// available before C++26; the functions below do the same.
std::string ServiceFailed(std::string_view step, const std::exception& e) {
  return "Service failed on " + std::string(step) + ": " + e.what();
}

std::string CommandLineRefused(std::string_view reason) { return "Service not started: " + std::string(reason); }

}  // namespace ostrel::log_lines
