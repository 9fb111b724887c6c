#include "reload_lines.h"

#include <string>

namespace ostrel::log_lines {

namespace {

LogText EndpointText(const ReloadedEndpoint& endpoint) {
  if (endpoint.what == ReloadedEndpoint::What::kListener) {
    return "сокет порт " + std::to_string(endpoint.port);
  }
  return LogText("СОМ-порт ") + Verbatim{endpoint.device} + " (" + endpoint.settings + ")";
}

}  // namespace

LogText ReloadOpened(const ReloadedEndpoint& endpoint) {
  return LogText("Таблица перечитана, открыт ") + EndpointText(endpoint);
}

LogText ReloadClosed(const ReloadedEndpoint& endpoint) {
  return LogText("Таблица перечитана, закрыт ") + EndpointText(endpoint);
}

LogText Reloaded(const ReloadReport& report) {
  return std::string(report.entries == 0 ? "Таблица перечитана, она пуста: открыто " : "Таблица перечитана: открыто ") + std::to_string(report.opened.size()) + ", закрыто " +
         std::to_string(report.closed.size()) + ", изменено " + std::to_string(report.changed.size()) +
         ", без изменений " + std::to_string(report.kept.size()) + ", не открыто " +
         std::to_string(report.failed.size()) + ", отключено клиентов " + std::to_string(report.clients_closed);
}

}  // namespace ostrel::log_lines
