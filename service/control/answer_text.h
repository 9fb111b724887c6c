// What a client prints of an answer. The answer comes from whoever listens
// on the channel, and its texts from the table and the system: every field
// is read leniently (a value of another type reads as unknown), and no text
// reaches the operator's terminal with a control character in it, which
// could move the cursor, rewrite what was printed or retitle the window.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace ostrel::control {

// text without its control characters: those of C0 and C1 and DEL; a tab
// becomes a blank. Bytes that are not UTF-8 stay as they are.
std::string Printable(std::string_view text);

// The field of an object; null when there is no such field or no object.
const nlohmann::json& Field(const nlohmann::json& object, const char* name);
// A text field, printable; absent for any other value.
std::string Text(const nlohmann::json& value, const char* absent = "?");
// A whole number that cannot be negative, in decimal; "?" for any other value.
std::string Count(const nlohmann::json& value);

// What the text forms say first when the service that answered runs another
// table than the one beside the asking program (own_table): the channel is
// the machine's, whichever copy of the program asks. Empty when the two
// are one file, or the answer names none.
std::string OtherTableNote(const nlohmann::json& answering_table, const std::filesystem::path& own_table);

// The value as indented JSON for a program to read: what JSON leaves raw of
// the control characters (DEL, C1) is escaped too.
std::string PrintableJson(const nlohmann::json& value);

}  // namespace ostrel::control
