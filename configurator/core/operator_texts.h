// Every text the configurator shows the operator, in UTF-8. The letters СОМ
// and ТСР in the kind labels and headers are Cyrillic; COM1 to COM38 Latin.
#pragma once

#include "line_choices.h"
#include "line_settings.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::configurator {

namespace operator_texts {

inline constexpr std::string_view kCaption = "Конфигуратор Орвилан. Quendrix V 1.00";

// Headers of columns 1 to 5.
inline constexpr std::array<std::string_view, 5> kHeaders = {
    "Входящий порт", "Таймаут для СОМ-порта", "СОМ-порт или ТСР IP", "Входящий ТСР порт или СОМ-порт", "Комментарий",
};

// The tip of a column's header: its text when the column cuts it off
// (cut_header, from FitText, else empty), then for the target what the
// field holds, so that an operator need not open the documentation.
std::string HeaderTip(int column, std::string_view cut_header);

// The kind labels of column 3: label 1 for a serial entry, label 2 for TCP.
inline constexpr std::string_view kKindSerial = "СОМ-порт";
inline constexpr std::string_view kKindTcp = "ТСР IP соединение";

// Toolbar hints.
inline constexpr std::string_view kAddRowHint = "Добавить строку";
inline constexpr std::string_view kDeleteRowHint = "Удалить строку";
inline constexpr std::string_view kSaveHint = "Сохранить";

// Answers in the boxes.
inline constexpr std::string_view kYes = "Да";
inline constexpr std::string_view kNo = "Нет";
inline constexpr std::string_view kSave = "Сохранить";
inline constexpr std::string_view kDiscard = "Не сохранять";
inline constexpr std::string_view kCancel = "Отмена";

inline constexpr std::string_view kSaveBeforeClose = "Таблица соединений изменена. Сохранить изменения?";

// A path as the operator reads it, in UTF-8.
std::string PathText(const std::filesystem::path& file);

std::string LoadFailure(const std::filesystem::path& file, const std::string& reason);
std::string SaveFailure(const std::filesystem::path& file, const std::string& reason);
std::string UnwritableCell(int column, int row, const std::string& code_page);

// The question before a save replaces (or, with no entry, removes) a table
// that could not be read.
std::string ReplaceUnreadTable(const std::filesystem::path& file, const std::string& reason, int entries);
// The question before a save that writes no entry where the file had some.
std::string RemoveTable(const std::filesystem::path& file, int file_entries);

// Status bar.
std::string Saved(int entries, const std::vector<int>& skipped_rows, const std::vector<std::string>& warnings);
// The box after a save with warnings: what was saved, then each warning on a
// line of its own.
std::string SavedWithWarnings(int entries, const std::vector<int>& skipped_rows,
                              const std::vector<std::string>& warnings);
inline constexpr std::string_view kSaveCancelled = "Сохранение отменено, файл не изменён.";
inline constexpr std::string_view kNotSaved = "Таблица соединений не сохранена.";
inline constexpr std::string_view kNumbersOnly = "В этом столбце допускается только целое число.";
std::string RefusedCharacter(char character);
// A serial Target in words: port, speed, parity, data and stop bits, options;
// or why its settings do not parse.
std::string SerialLine(std::string_view target);
// A TCP Target's options in words, or why they do not parse; empty for a
// port alone, which needs no words.
std::string TcpTargetLine(std::string_view target);

// The settings picker beside the port picker: what its closed field says, its
// items (a mark before the Target's own speed and frame and the options that
// are on), and why a choice was not written.
inline constexpr std::string_view kLinePicker = "Настройки линии";
std::string LineChoiceItem(const LineChoice& choice);
std::string LineChoiceRefused(std::string_view target, const ChosenLine& chosen);

// Warnings at save; rows are the grid's row numbers.
std::string DuplicateIncomingPort(std::int32_t port, const std::vector<int>& rows);
std::string IncomingAndTarget(std::int32_t port, int incoming_row, int target_row);
std::string IncomingPortOutOfRange(int row, const std::string& text);
std::string TcpPortOutOfRange(int row, const std::string& text);
std::string TcpPortNotANumber(int row, const std::string& text);
// Rows whose Targets carry options of who may connect and who may write
// (allow=, bind=, the client rules, readonly, writers=): a version of the
// service without them reads "5002,allow=…" as port 0 and would listen for
// anyone, so such a table must not be given to one.
std::string AccessOptionsNeedThisVersion(const std::vector<int>& rows);
std::string LineSettingsInvalid(int row, int column, const std::string& text, const ostrel::LineSettingsError& error);
std::string TcpOptionsInvalid(int row, int column, const std::string& text, const ostrel::LineSettingsError& error);
std::string OneDeviceInRows(const std::string& name, const std::vector<int>& rows, int column);

}  // namespace operator_texts

}  // namespace ostrel::configurator
