#include "operator_texts.h"

namespace operator_texts {

namespace {

std::string RowList(const std::vector<int>& rows) {
  std::string list;
  for (const int row : rows) list += (list.empty() ? "" : ", ") + std::to_string(row);
  return list;
}

std::string Quoted(const std::string& text) { return "«" + text + "»"; }

}  // namespace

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

std::string Saved(int entries, const std::vector<int>& skipped_rows, const std::vector<std::string>& warnings) {
  std::string text = entries == 0 ? "Таблица соединений сохранена: записей нет, файл удалён."
                                  : "Таблица соединений сохранена, записей: " + std::to_string(entries) + ".";
  if (!skipped_rows.empty()) {
    text += " Не сохранены строки без входящего порта или цели: " + RowList(skipped_rows) + ".";
  }
  if (!warnings.empty()) {
    text += " Внимание:";
    for (const auto& warning : warnings) text += " " + warning;
  }
  return text;
}

std::string RefusedCharacter(char character) {
  switch (character) {
    case ';': return "Знак «;» в поле недопустим: он отделяет поля друг от друга.";
    case '\0': return "Нулевой знак в поле недопустим: на нём чтение таблицы останавливается.";
    default: return "Перевод строки в поле недопустим: одна строка таблицы — одна запись.";
  }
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
         " не число; служба откроет вместо него случайный порт.";
}

}  // namespace operator_texts
