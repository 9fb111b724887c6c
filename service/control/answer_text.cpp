#include "control/answer_text.h"

#include <cstdint>

namespace ostrel::control {

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\t') {
      out += ' ';
    } else if (c < 0x20 || c == 0x7f) {
      continue;
    } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      ++i;  // U+0080..U+009F
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

const nlohmann::json& Field(const nlohmann::json& object, const char* name) {
  static const nlohmann::json kNone;
  if (!object.is_object()) return kNone;
  const auto it = object.find(name);
  return it == object.end() ? kNone : *it;
}

std::string Text(const nlohmann::json& value, const char* absent) {
  return value.is_string() ? Printable(value.get_ref<const std::string&>()) : absent;
}

std::string Count(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return std::to_string(value.get<std::int64_t>());
  return "?";
}

std::string OtherTableNote(const nlohmann::json& answering_table, const std::filesystem::path& own_table) {
  if (!answering_table.is_string()) return {};
  const auto& text = answering_table.get_ref<const std::string&>();
  const std::filesystem::path theirs(std::u8string(text.begin(), text.end()));
  std::error_code ec;
  if (std::filesystem::equivalent(theirs, own_table, ec)) return {};
  // Either is missing: the names alone tell.
  if (ec && theirs.lexically_normal() == own_table.lexically_normal()) return {};
  const std::string own = reinterpret_cast<const char*>(own_table.u8string().c_str());
  return "This is the service of the table " + Printable(text) + ", not of " + Printable(own) +
         " beside this program\n";
}

std::string PrintableJson(const nlohmann::json& value) {
  // JSON escapes the C0 controls itself; DEL and C1 get the same escapes,
  // so that nothing a program reads is lost.
  const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f;
    if (c1) c = static_cast<unsigned char>(text[++i]);
    if (c1 || c == 0x7f) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace ostrel::control
