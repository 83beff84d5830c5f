/*
 * Parses the arguments in two passes and keeps the fixed texts that go with them. The first pass
 * looks only for --help and --version; the second sorts the rest into options and operands, and
 * the checks on the operands come after it, once every option has been read. The first problem
 * found ends the parse, so a caller gets one usage error and must look at the action before it
 * uses the other fields.
 */
#include "command_line.h"

#include <vector>

namespace tomatrix {
namespace {

// The format names and extensions are written out by hand here; they must agree with the tables
// behind FormatNamed and FormatOfPath.
constexpr std::string_view kHelp =
    "Usage: tomatrix [--from=FORMAT] [--names=FILE] INPUT OUTPUT\n"
    "Writes the graph in INPUT as an adjacency matrix file, the input of cliques, in the\n"
    "layout that randnet writes. INPUT or OUTPUT - is standard input or output.\n"
    "\n"
    "  --from=FORMAT  the format of INPUT; without it the extension of INPUT decides:\n"
    "                   edgelist  a pair of points a line (any other extension, and -)\n"
    "                   dimacs    c, p edge N M, e u v lines (.clq .col .dimacs)\n"
    "                   pajek     Pajek (.net .paj)\n"
    "                   graphml   GraphML (.graphml)\n"
    "                   gml       GML (.gml)\n"
    "                   mtx       Matrix Market (.mtx)\n"
    "                   matrix    any matrix file that cliques reads (only by --from)\n"
    "  --names=FILE   also write FILE: a line per point, its number, a tab and its name\n"
    "  --help         show this text and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "OUTPUT is written complete or not at all. A graph may have up to 32767 points.\n"
    "Exit status: 0 done; 1 the input is not valid or cannot be read, has too many points,\n"
    "or the output cannot be written; 2 a usage error. See tomatrix(1).\n";

constexpr std::string_view kUsage =
    "Usage: tomatrix [--from=FORMAT] [--names=FILE] INPUT OUTPUT\n"
    "Try 'tomatrix --help' for more information.\n";

CommandLine Only(CommandLine::Action action) {
  CommandLine command;
  command.action = action;
  return command;
}

// Starts from a fresh CommandLine, so nothing parsed before the problem reaches the caller.
CommandLine UsageError(std::string problem) {
  CommandLine command;
  command.action = CommandLine::Action::usageError;
  command.problem = std::move(problem);
  return command;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  // Needs argc of at least 1, since the range starts after the program name.
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  // Runs first so that help wins even over a bad option before it, or in the place of a value, as
  // in '--names --help'. Past '--' the same words are operands.
  for (const std::string_view argument : arguments) {
    if (argument == "--") break;
    if (argument == "--help") return Only(CommandLine::Action::help);
    if (argument == "--version") return Only(CommandLine::Action::version);
  }
  CommandLine command;
  std::vector<std::string> operands;
  bool optionsEnded = false;
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    const std::string_view argument = arguments[k];
    // An empty argument counts as an operand: its substr(0, 1) is empty too, and so differs from
    // "-".
    if (optionsEnded || argument == "-" || argument.substr(0, 1) != "-") {
      operands.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    if (name != "--from" && name != "--names") return UsageError("unknown option '" + std::string(argument) + "'");
    std::string value;
    if (equals != std::string_view::npos) {
      value = argument.substr(equals + 1);
    } else if (k + 1 < arguments.size()) {
      // Takes the next argument whatever it looks like, so '--from --names' reports '--names' as
      // an unknown format.
      value = arguments[++k];
    } else {
      return UsageError("option '" + std::string(name) + "' needs a value");
    }
    if (name == "--from") {
      command.format = FormatNamed(value);
      if (!command.format) {
        return UsageError("unknown format '" + value + "' (the formats are " + std::string(kFormatNames) + ")");
      }
    } else {
      if (value.empty()) return UsageError("option '--names' needs a file name");
      command.names = value;
    }
  }
  if (operands.size() != 2) {
    return UsageError("expected INPUT and OUTPUT, got " + std::to_string(operands.size()) +
                      (operands.size() == 1 ? " argument" : " arguments"));
  }
  command.input = operands[0];
  command.output = operands[1];
  // The two outputs would mix in one stream. INPUT may still be '-', as it is only read.
  if (command.names && *command.names == "-" && command.output == "-") {
    return UsageError("OUTPUT and --names cannot both be standard output");
  }
  return command;
}

std::string_view HelpText() { return kHelp; }
std::string_view UsageText() { return kUsage; }
std::string VersionText() { return std::string("tomatrix (cliquetools) ") + TOMATRIX_VERSION + "\n"; }

}  // namespace tomatrix
