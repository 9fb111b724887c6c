/*
 * Turns the program's arguments into one verb with its modifiers and values, or into an error
 * text, and writes the usage and version texts. Static tables of verbs, modifiers and exclusive
 * pairs drive both the parser and the usage text, so a switch added to them is accepted and listed
 * alike. Parsing reads the arguments in one pass, then checks the modifiers against the verb, and
 * last against each other. The parser's second overload takes the tables from its caller.
 */
#include "command_line.h"

#include "command_line_host.h"
#include "log/service_log.h"
#include "table_file.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace ostrel {

namespace {

const std::vector<VerbSwitch>& Verbs() {
  const auto& host = platform::HostUsageTexts();
  // Built on the first call, then shared. The verb without names cannot be typed: it stands for a
  // command line without a verb, and its entry says which modifiers may come alone. The first name
  // of each other verb is the one that messages suggest.
  static const std::vector<VerbSwitch> verbs = {
      // The service framework has always taken SILENT alone too.
      {Verb::kRun, {}, {Modifier::kSilent}, host.run},
      {Verb::kInstall, {"install"}, {Modifier::kSilent}, host.install},
      {Verb::kUninstall, {"uninstall"}, {Modifier::kSilent}, host.uninstall},
      {Verb::kHelp, {"help", "h", "?"}, {}, "print this text"},
      {Verb::kVersion, {"version"}, {}, "print the version"},
      {Verb::kStatus, {"status"}, {Modifier::kJson, Modifier::kPrometheus},
       "print what the running service is doing (exit 0 runs, 3 does not, 4 unknown)"},
      {Verb::kReload, {"reload"}, {Modifier::kJson},
       "apply the saved table to the running service, keeping what did not change (exit 0 applied, 1 table unreadable, "
       "2 applied with failures, 3 not running, 4 unknown)"},
  };
  return verbs;
}

const std::vector<ModifierSwitch>& Modifiers() {
  static const std::vector<ModifierSwitch> modifiers = {
      {Modifier::kSilent, "silent", "with /install or /uninstall: no message when it succeeds"},
      {Modifier::kJson, "json", "with /status or /reload: print it as JSON"},
      {Modifier::kPrometheus, "prometheus", "with /status: print it as Prometheus metrics (ostrel_up 0 if it does not run)"},
  };
  return modifiers;
}

// Modifiers that pick among the forms of one output.
const std::vector<std::pair<Modifier, Modifier>>& Exclusions() {
  static const std::vector<std::pair<Modifier, Modifier>> exclusions = {
      {Modifier::kJson, Modifier::kPrometheus},
  };
  return exclusions;
}

const SwitchTables& ProgramTables() {
  static const SwitchTables tables{Verbs(), Modifiers(), Exclusions()};
  return tables;
}

const VerbSwitch& Describe(const std::vector<VerbSwitch>& verbs, Verb verb) {
  // The verb must be in the table, since the result of the search is dereferenced unchecked.
  // Tables given to the parser therefore need an entry for the nameless verb too.
  return *std::find_if(verbs.begin(), verbs.end(), [verb](const VerbSwitch& v) { return v.verb == verb; });
}

// The name of a switch without its "/", "-" or "--", in lower case; nullopt
// for an argument that is no switch.
std::optional<std::string> SwitchName(std::string_view arg) {
  if (arg.starts_with("--")) {
    arg.remove_prefix(2);
  } else if (arg.starts_with('-') || arg.starts_with('/')) {
    arg.remove_prefix(1);
  } else {
    return std::nullopt;
  }
  std::string name(arg);
  // Only ASCII letters change, whatever the locale, and the length stays the same; the parser
  // counts on that to find a value in the argument as typed.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return name;
}

std::string Quoted(std::string_view arg) {
  std::string quoted(1, '"');
  quoted.append(arg).push_back('"');
  return quoted;
}

}  // namespace

bool CommandLine::Has(Modifier modifier) const {
  return std::find(modifiers.begin(), modifiers.end(), modifier) != modifiers.end();
}

// The values given for one modifier, in the order typed; empty when there were none.
std::vector<std::string> CommandLine::Values(Modifier modifier) const {
  std::vector<std::string> given;
  for (const auto& [m, value] : values) {
    if (m == modifier) given.push_back(value);
  }
  return given;
}

std::optional<CommandLine> ParseCommandLine(int argc, char* argv[], std::string& error) {
  return ParseCommandLine(argc, argv, ProgramTables(), error);
}

// Starts at argv[1]. Every nullopt comes with error set, and on success error is left as it was.
// The views kept here point into argv.
std::optional<CommandLine> ParseCommandLine(int argc, char* argv[], const SwitchTables& tables, std::string& error) {
  CommandLine command;
  std::string_view verb_arg;  // as typed, for the messages
  std::vector<std::string_view> modifier_args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto name = SwitchName(arg);
    // An argument that does not begin like a switch is skipped without an error.
    if (!name) continue;
    // /name=value: the value is the rest of the argument, as typed.
    std::optional<std::string> value;
    if (const auto equals = name->find('='); equals != std::string::npos) {
      // Cut from arg, not from name, which is in lower case by now. For "--only=Ab" the sizes are
      // 9 and 7 and equals is 4, so the value starts at 9 - 7 + 4 + 1 = 7 and is "Ab".
      value = std::string(arg.substr(arg.size() - name->size() + equals + 1));
      name->resize(equals);
    }
    const auto& verbs = tables.verbs;
    const auto verb = std::find_if(verbs.begin(), verbs.end(), [&](const VerbSwitch& v) {
      return std::find(v.names.begin(), v.names.end(), *name) != v.names.end();
    });
    if (verb != verbs.end() && value) {
      error = "the switch " + Quoted(arg) + " takes no value";
      return std::nullopt;
    }
    if (verb != verbs.end()) {
      // kRun here means that no verb was typed yet. The same verb may come twice, even under two
      // names, as in "/help /?"; two different ones are refused.
      if (command.verb != Verb::kRun && command.verb != verb->verb) {
        error = "the switches " + Quoted(verb_arg) + " and " + Quoted(arg) + " do not go together";
        return std::nullopt;
      }
      command.verb = verb->verb;
      verb_arg = arg;
      continue;
    }
    const auto& modifiers = tables.modifiers;
    const auto modifier = std::find_if(modifiers.begin(), modifiers.end(),
                                       [&](const ModifierSwitch& m) { return m.name == *name; });
    if (modifier == modifiers.end()) {
      error = "unknown switch " + Quoted(arg);
      return std::nullopt;
    }
    // The table's value text does two jobs: when not empty it makes a value mandatory, and it is
    // what the messages show after the equals sign.
    if (modifier->value.empty() && value) {
      error = "the switch " + Quoted(arg) + " takes no value";
      return std::nullopt;
    }
    if (!modifier->value.empty()) {
      const std::string form = "/" + std::string(modifier->name) + "=" + std::string(modifier->value);
      // "/name" and "/name=" are refused alike.
      if (!value || value->empty()) {
        error = "the switch " + Quoted(arg) + " needs a value: " + form;
        return std::nullopt;
      }
      // Has still tells of earlier arguments only, because this one joins the modifiers further
      // down.
      if (!modifier->repeats && command.Has(modifier->modifier)) {
        error = "the switch " + form + " may be given only once";
        return std::nullopt;
      }
      command.values.emplace_back(modifier->modifier, std::move(*value));
    }
    // modifier_args[i] is how command.modifiers[i] was first typed.
    if (!command.Has(modifier->modifier)) {
      // Both lists grow together and once per modifier, so a repeated one keeps its first spelling
      // here while each of its values is kept above.
      command.modifiers.push_back(modifier->modifier);
      modifier_args.push_back(arg);
    }
  }
  // Checked only after the whole line is read, so a modifier may come before its verb: "/json
  // /status" is as good as "/status /json".
  const auto& allowed = Describe(tables.verbs, command.verb).modifiers;
  for (std::size_t i = 0; i < command.modifiers.size(); ++i) {
    if (std::find(allowed.begin(), allowed.end(), command.modifiers[i]) == allowed.end()) {
      const auto& typed = modifier_args[i];
      // "/json" alone ends here with "goes only with /status or /reload", while "/silent" alone
      // passes, as the nameless verb allows it.
      if (verb_arg.empty()) {
        // No verb typed: say which verbs it goes with.
        std::string verbs;
        for (const auto& v : tables.verbs) {
          if (v.names.empty() || std::find(v.modifiers.begin(), v.modifiers.end(), command.modifiers[i]) == v.modifiers.end()) {
            continue;
          }
          verbs.append(verbs.empty() ? "/" : " or /").append(v.names.front());
        }
        error = "the switch " + Quoted(typed) + " goes only with " + verbs;
        return std::nullopt;
      }
      error = "the switch " + Quoted(typed) + " does not go with " + Quoted(verb_arg);
      return std::nullopt;
    }
  }
  // Comes after the check against the verb, so "/reload /json /prometheus" is refused for
  // "/prometheus" not going with "/reload", and only "/status" gets as far as this pair.
  for (const auto& [first, second] : tables.exclusions) {
    const auto typed = [&](Modifier m) {
      // Valid only for a modifier that was given, as its position indexes modifier_args; hence the
      // calls come after both Has checks. The message names the pair in the table's order, not in
      // the order typed.
      return modifier_args[std::find(command.modifiers.begin(), command.modifiers.end(), m) - command.modifiers.begin()];
    };
    if (command.Has(first) && command.Has(second)) {
      error = "the switches " + Quoted(typed(first)) + " and " + Quoted(typed(second)) + " do not go together";
      return std::nullopt;
    }
  }
  return command;
}

// Takes the directory of the executable to show the table and the logs with their full paths; it
// only builds the text and prints nothing.
std::string UsageText(const std::filesystem::path& executable_dir) {
  const auto& host = platform::HostUsageTexts();
  const auto beside = [&](std::string_view file) { return (executable_dir / file).string(); };
  std::string text =
      "ostrel relays every byte, unchanged, between the TCP clients of a port and\n"
      "a serial port or the TCP clients of a second port, as its table says.\n"
      "\n"
      "Usage: ostrel [switch [modifier]]\n"
      "Without a switch it ";
  text += host.run;
  text += ".\n\nTable: " + beside(kTableFileName) +
          ", read at each start; /reload (or Apply in the configurator)\n"
          "       applies a saved change to the running service at once\n";
  text += "Logs:  " + beside(kActivityLog) + "\n       " + beside(kExceptionLog);
  text += host.log_place;
  text += "\n       ";
  text += host.system_log;
  text += " for starts and failures";  text += "\n\nSwitches begin with /, - or --, in any case:\n";
  std::vector<std::pair<std::string, std::string_view>> lines;
  for (const auto& verb : Verbs()) {
    if (verb.names.empty()) continue;
    std::string left;
    for (const auto name : verb.names) left.append(left.empty() ? "/" : ", /").append(name);
    lines.emplace_back(left, verb.summary);
  }
  for (const auto& modifier : Modifiers()) lines.emplace_back(std::string("/").append(modifier.name), modifier.summary);
  std::size_t width = 0;
  // The widest left column sets the width, so the subtraction below cannot go under zero. With
  // "/help, /h, /?" at 13 characters, "/json" gets 13 - 5 + 2 = 10 spaces and every summary starts
  // after 17 characters.
  for (const auto& [left, summary] : lines) width = std::max(width, left.size());
  for (const auto& [left, summary] : lines) {
    text.append(2, ' ').append(left).append(width - left.size() + 2, ' ').append(summary);
    text += '\n';
  }
  return text;
}

// OSTREL_VERSION must be a string literal, since it is joined to its neighbours at compile time.
std::string VersionText() { return "ostrel " OSTREL_VERSION "\n"; }

}  // namespace ostrel
