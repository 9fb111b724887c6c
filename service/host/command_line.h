// The service program's command line: at most one verb, with the modifiers
// that verb takes (/install /silent). A switch begins with "/", "-" or "--"
// and matches in any case. An argument without such a start is no switch and
// is left alone, as it always was.
//
// Adding a verb: a value in Verb, a row in the verb table of
// command_line.cpp (its names, its modifiers, one line of usage) and its case
// in main(); a new modifier likewise gets a value in Modifier and a row in the
// modifier table, and a row in the table of exclusions if it picks one of
// several forms of one output.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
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

  bool Has(Modifier modifier) const;
};

// The command, or nullopt with error saying, for the operator, what is wrong.
std::optional<CommandLine> ParseCommandLine(int argc, char* argv[], std::string& error);

// What /help prints: what the program is, where its table and logs are, and
// one line for every switch. executable_dir is where the files are looked for.
std::string UsageText(const std::filesystem::path& executable_dir);

// What /version prints: the program's name and version, one line.
std::string VersionText();

// The exit code of a command line that cannot be obeyed: EX_USAGE of <sysexits.h>.
inline constexpr int kExitUsage = 64;

}  // namespace ostrel
