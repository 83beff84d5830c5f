// The command line of tomatrix: what to do, on what, and the texts it shows about itself.
//
// tomatrix [--from=FORMAT] [--names=FILE] INPUT OUTPUT, also --help and --version. Options
// may stand before, between or after the two operands, with their value after "=" or as the
// next argument; "--" ends the options, and "-" is an operand (standard input or output).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "formats.h"

namespace tomatrix {

struct CommandLine {
  enum class Action { convert, help, version, usageError };
  Action action = Action::convert;
  std::string problem;  // for usageError: what is wrong, without the program name
  std::optional<Format> format;  // from --from; else the input's extension decides
  std::optional<std::string> names;
  std::string input;
  std::string output;
};

// Reads the arguments, argv[1] to argv[argc - 1]. --help or --version anywhere wins over
// everything else; otherwise a usage error is an unknown option, an option without its
// value, an unknown format, a number of operands other than two, or OUTPUT and --names both
// standard output. Touches no file.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The text of --help (for standard output), the short usage that follows a usage error
// (for standard error) and the line of --version.
std::string_view HelpText();
std::string_view UsageText();
std::string VersionText();

}  // namespace tomatrix
