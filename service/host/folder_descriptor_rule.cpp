/*
 * Reads an SDDL string and gives the first reason why an account outside the trusted set could
 * alter the object. The owner is judged first, then the grants of the access list from left to
 * right. Account abbreviations become full SIDs and rights become one bit mask before they are
 * compared, so either spelling gets the same verdict. What cannot be read counts against the
 * object, as a reason or as the widest rights.
 */
#include "host/folder_descriptor_rule.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace ostrel::platform {

namespace {

constexpr std::string_view kAdministrators = "S-1-5-32-544";
constexpr std::string_view kSystem = "S-1-5-18";
constexpr std::string_view kTrustedInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
// Stand-ins that no one's token holds: they matter only when copied onto
// what is created below, and the owner is judged on its own.
constexpr std::string_view kCreatorOwner = "S-1-3-0";
constexpr std::string_view kCreatorGroup = "S-1-3-1";
constexpr std::string_view kOwnerRights = "S-1-3-4";

// "WD" is an account here and a right in kRightCodes; the field's place in the entry decides which
// table is asked.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kAliases = {{
    {"BA", kAdministrators}, {"SY", kSystem},         {"CO", kCreatorOwner},   {"CG", kCreatorGroup},
    {"OW", kOwnerRights},    {"BU", "S-1-5-32-545"},  {"BG", "S-1-5-32-546"},  {"PU", "S-1-5-32-547"},
    {"AU", "S-1-5-11"},      {"WD", "S-1-1-0"},       {"IU", "S-1-5-4"},       {"NU", "S-1-5-2"},
    {"AN", "S-1-5-7"},       {"LS", "S-1-5-19"},      {"NS", "S-1-5-20"},      {"SU", "S-1-5-6"},
    {"BO", "S-1-5-32-551"},  {"SO", "S-1-5-32-549"},  {"AO", "S-1-5-32-548"},  {"RD", "S-1-5-32-555"},
    {"AC", "S-1-15-2-1"},    {"PS", "S-1-5-10"},
}};

// Rights that let their holder change the object or, for a folder, add to it.
constexpr std::uint32_t kWriteData = 0x2;       // add a file
constexpr std::uint32_t kAppendData = 0x4;      // add a subfolder
constexpr std::uint32_t kWriteEa = 0x10;
constexpr std::uint32_t kDeleteChild = 0x40;
constexpr std::uint32_t kDelete = 0x10000;
constexpr std::uint32_t kWriteDac = 0x40000;
constexpr std::uint32_t kWriteOwner = 0x80000;
// Generic rights stay bits of their own and are not expanded into specific ones, so those that
// include writing must stand in kWriting themselves: "GA" is 0x10000000 and shares no bit with
// kWriteData.
constexpr std::uint32_t kGenericAll = 0x10000000;
constexpr std::uint32_t kGenericWrite = 0x40000000;
constexpr std::uint32_t kWriting = kWriteData | kAppendData | kWriteEa | kDeleteChild | kDelete | kWriteDac |
                                   kWriteOwner | kGenericAll | kGenericWrite;

constexpr std::array<std::pair<std::string_view, std::uint32_t>, 28> kRightCodes = {{
    {"GA", 0x10000000}, {"GR", 0x80000000}, {"GW", 0x40000000}, {"GX", 0x20000000}, {"RC", 0x20000},
    {"SD", 0x10000},    {"WD", 0x40000},    {"WO", 0x80000},    {"RP", 0x10},       {"WP", 0x20},
    {"CC", 0x1},        {"DC", 0x2},        {"LC", 0x4},        {"SW", 0x8},        {"LO", 0x80},
    {"DT", 0x40},       {"CR", 0x100},      {"FA", 0x1F01FF},   {"FR", 0x120089},   {"FW", 0x120116},
    {"FX", 0x1200A0},   {"KA", 0xF003F},    {"KR", 0x20019},    {"KW", 0x20006},    {"KX", 0x20019},
    {"NR", 0x1},        {"NW", 0x2},        {"NX", 0x4},
}};

// Text that is no known abbreviation passes through unchanged: a full SID stays itself, and an
// unknown code equals none of the built-in trusted accounts.
std::string SidText(std::string_view text) {
  for (const auto& [alias, sid] : kAliases) {
    if (text == alias) return std::string(sid);
  }
  return std::string(text);
}

// The access mask of an entry; an unreadable one counts as every right.
std::uint32_t Rights(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) {
    std::uint32_t value = 0;
    for (const char c : text.substr(2)) {
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return ~0u;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
  }
  std::uint32_t value = 0;
  // Two-letter codes are run together and their masks joined: "FRFX" gives 0x120089 | 0x1200A0 =
  // 0x1200A9, which holds no bit of kWriting. A single letter left at the end matches no code and
  // so counts as every right.
  for (std::size_t at = 0; at < text.size(); at += 2) {
    const auto code = text.substr(at, 2);
    const auto found = std::find_if(kRightCodes.begin(), kRightCodes.end(), [&](const auto& r) { return r.first == code; });
    if (found == kRightCodes.end()) return ~0u;
    value |= found->second;
  }
  return value;
}

bool HasFlag(std::string_view flags, std::string_view flag) {
  // Steps by whole pairs: "CIOI" is CI and OI, but a plain search would find "IO" across them, and
  // the caller would skip an entry that does apply.
  for (std::size_t at = 0; at + 1 < flags.size(); at += 2) {
    if (flags.substr(at, 2) == flag) return true;
  }
  return false;
}

// Empty fields are kept because the caller goes by position: "A;;FA;;;BA" gives six parts, the
// rights at index 2 and the account at 5.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The part that follows "<letter>:" up to the next part.
std::optional<std::string_view> Part(std::string_view sddl, char letter) {
  for (std::size_t at = 0; at + 1 < sddl.size(); ++at) {
    // A part begins at the start or after the end of another part; SIDs
    // ("S-1-…") never hold a colon.
    if (sddl[at] != letter || sddl[at + 1] != ':') continue;
    std::size_t end = at + 2;
    int depth = 0;
    for (; end < sddl.size(); ++end) {
      if (sddl[end] == '(') ++depth;
      if (sddl[end] == ')') --depth;
      // Only a part letter with a colon, outside parentheses, ends the part: in
      // "O:BAG:SYD:(A;;FA;;;BA)" the owner part stops before "G:" and is "BA".
      if (depth == 0 && end + 1 < sddl.size() && sddl[end + 1] == ':' &&
          (sddl[end] == 'O' || sddl[end] == 'G' || sddl[end] == 'D' || sddl[end] == 'S')) {
        break;
      }
    }
    return sddl.substr(at + 2, end - at - 2);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> DescriptorWriterProblem(std::string_view sddl, const std::vector<std::string>& also_trusted) {
  // Compares expanded SIDs, so an abbreviation such as "BU" in also_trusted would not match the
  // account it stands for.
  const auto trusted = [&](const std::string& sid) {
    return sid == kAdministrators || sid == kSystem || sid == kTrustedInstaller ||
           std::find(also_trusted.begin(), also_trusted.end(), sid) != also_trusted.end();
  };
  const auto owner = Part(sddl, 'O');
  if (!owner) return "its owner cannot be read";
  if (const std::string sid = SidText(*owner); !trusted(sid)) return "it belongs to " + sid;

  const auto dacl = Part(sddl, 'D');
  // A missing list and an empty one are opposites: without "D:" everyone is let in, while "D:"
  // with no entries grants nobody anything and passes.
  if (!dacl || dacl->find("NO_ACCESS_CONTROL") != std::string_view::npos) return "it has no access list: everyone may write it";
  for (std::size_t open = dacl->find('('); open != std::string_view::npos; open = dacl->find('(', open + 1)) {
    const auto close = dacl->find(')', open);
    if (close == std::string_view::npos) return "its access list cannot be read";
    const auto fields = Split(dacl->substr(open + 1, close - open - 1), ';');
    if (fields.size() < 6) return "its access list cannot be read";
    const auto type = fields[0];
    // Denials are not weighed against grants, so an account that is both denied and granted
    // writing is still reported.
    if (type != "A" && type != "OA" && type != "XA" && type != "ZA") continue;  // denials and audits grant nothing
    if (HasFlag(fields[1], "IO")) continue;
    if ((Rights(fields[2]) & kWriting) == 0) continue;
    const std::string sid = SidText(fields[5]);
    if (sid == kCreatorOwner || sid == kCreatorGroup || sid == kOwnerRights || trusted(sid)) continue;
    return sid + " may write it";
  }
  return std::nullopt;
}

}  // namespace ostrel::platform
