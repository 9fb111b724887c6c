// The text encodings a table file is found in. Files written on Windows hold
// Windows-1251; files written here hold UTF-8. Every byte of Windows-1251 has
// a character here, even 0x98, which the code page leaves undefined, so
// decoding and encoding back give the same bytes.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

enum class TableEncoding { kUtf8, kWindows1251 };

// UTF-8 when the bytes are valid UTF-8 (plain ASCII included), else Windows-1251.
TableEncoding DetectTableEncoding(std::string_view bytes);

QString DecodeTableText(std::string_view bytes, TableEncoding encoding);

// Nothing when text holds a character the encoding cannot write.
std::optional<std::string> EncodeTableText(const QString& text, TableEncoding encoding);
