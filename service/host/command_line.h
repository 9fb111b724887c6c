// The service program's command line: at most one verb, with the modifiers
// that verb takes (/install /silent). A switch begins with "/", "-" or "--"
// and matches in any case. An argument without such a start is no switch and
// is left alone, as it always was.
//
// Adding a verb: a value in Verb, a row in the verb table of
// command_line.cpp (its names, its modifiers, one line of usage) and its case
// in main(); a new modifier likewise gets a value in Modifier and a row in the
// modifier table, and a row in the table of exclusions if it picks one of
// several forms of one output. A modifier with a value is written
// /name=value, the value being the rest of the argument as typed; its row
// names the value for the usage text and says whether it may repeat.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

enum class Verb {
  kRun,  // no verb: run the service
  kInstall,
  kUninstall,
  kHelp,
  kVersion,
  kStatus,  // ask the running service
  kReload,  // have the running service apply its table again
};

enum class Modifier {
  kSilent,
  kJson,
  kPrometheus,
};

struct CommandLine {
  Verb verb = Verb::kRun;
  std::vector<Modifier> modifiers;
  // Of the modifiers that take one, each value in the order given.
  std::vector<std::pair<Modifier, std::string>> values;

  bool Has(Modifier modifier) const;
  std::vector<std::string> Values(Modifier modifier) const;
};

// The command, or nullopt with error saying, for the operator, what is wrong.
std::optional<CommandLine> ParseCommandLine(int argc, char* argv[], std::string& error);

// The tables the command line is read by.
struct VerbSwitch {
  Verb verb;
  std::vector<std::string_view> names;  // lower case; usage shows them all
  std::vector<Modifier> modifiers;      // those the verb takes
  std::string_view summary;
};

struct ModifierSwitch {
  Modifier modifier;
  std::string_view name;
  std::string_view summary;
  std::string_view value = {};  // what the usage calls its value; empty: it takes none
  bool repeats = false;         // a value modifier that may be given more than once
};

struct SwitchTables {
  const std::vector<VerbSwitch>& verbs;
  const std::vector<ModifierSwitch>& modifiers;
  // Modifiers that pick among the forms of one output.
  const std::vector<std::pair<Modifier, Modifier>>& exclusions;
};

// ParseCommandLine by other tables than the program's.
std::optional<CommandLine> ParseCommandLine(int argc, char* argv[], const SwitchTables& tables, std::string& error);

// What /help prints: what the program is, where its table and logs are, and
// one line for every switch. executable_dir is where the files are looked for.
std::string UsageText(const std::filesystem::path& executable_dir);

// What /version prints: the program's name and version, one line.
std::string VersionText();

// The exit code of a command line that cannot be obeyed: EX_USAGE of <sysexits.h>.
inline constexpr int kExitUsage = 64;

}  // namespace ostrel
