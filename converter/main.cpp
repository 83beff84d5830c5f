// tomatrix [--from=FORMAT] [--names=FILE] INPUT OUTPUT: writes the graph in INPUT, in one of
// the formats graphs come in, as the adjacency matrix file that cliques reads. The run
// sequence, and every message and exit status, is here.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "command_line.h"
#include "input.h"
#include "matrix_writer.h"
#include "names_writer.h"
#include "output_file.h"
#include "read_graph.h"
#include "write_all.h"

namespace {

using namespace tomatrix;

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsageError = 2;

// Which of the standard descriptors were open when the run began. Closed ones are taken by
// /dev/null, so no file the run opens lands on them (a message would go into the output);
// a closed standard error keeps the run silent, a closed input or output fails as one.
struct StandardStreams {
  bool input = true;
  bool output = true;
  bool error = true;
};

StandardStreams GuardStandardDescriptors() {
  StandardStreams open;
  bool* flags[] = {&open.input, &open.output, &open.error};
  for (int fd = 0; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    *flags[fd] = false;
    const int taken = ::open("/dev/null", O_RDWR);
    if (taken >= 0 && taken != fd) ::close(taken);
  }
  return open;
}

// A write into a pipe without a reader or past the file size limit fails like any other write,
// with a message and status 1, rather than ending the run by a signal.
void IgnoreWriteSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

class Messages {
 public:
  explicit Messages(bool open) : open_(open) {}

  // Writes "tomatrix: SUBJECT: WHAT" and a line feed (without SUBJECT, "tomatrix: WHAT") and
  // returns the status of a failed run.
  int Fail(std::string_view subject, std::string_view what) const {
    std::string text = "tomatrix: ";
    if (!subject.empty()) text.append(subject).append(": ");
    text.append(what).append("\n");
    Write(text);
    return kFailed;
  }
  void Write(std::string_view text) const {
    if (open_) WriteAll(STDERR_FILENO, text.data(), text.size());
  }

 private:
  bool open_;
};

int UsageFailure(const Messages& messages, std::string_view problem) {
  messages.Fail({}, problem);
  messages.Write(UsageText());
  return kUsageError;
}

int Convert(const CommandLine& command, const StandardStreams& streams, const Messages& messages) {
  std::optional<Input> input = Input::Open(command.input, streams.input);
  if (!input) return messages.Fail(command.input, std::string("cannot open: ") + std::strerror(errno));
  for (const std::string* path : {&command.output, command.names ? &*command.names : nullptr}) {
    if (path != nullptr && IsSameFile(input->Descriptor(), *path)) {
      return messages.Fail(*path, "is the input file; tomatrix does not write over its input");
    }
  }
  if (command.names && IsSameDestination(command.output, *command.names)) {
    return UsageFailure(messages, "OUTPUT and --names name the same file");
  }

  std::string error;
  std::optional<OutputFile> output = OutputFile::Create(command.output, streams.output, error);
  if (!output) return messages.Fail(command.output, error);
  std::optional<OutputFile> names =
      command.names ? OutputFile::Create(*command.names, streams.output, error) : std::nullopt;
  if (command.names && !names) return messages.Fail(*command.names, error);

  ReadResult read = ReadGraph(command.format.value_or(FormatOfPath(command.input)), *input);
  if (const Problem* problem = std::get_if<Problem>(&read)) {
    const std::string where = problem->line == 0 ? command.input : command.input + ":" + std::to_string(problem->line);
    return messages.Fail(where, problem->what);
  }
  const Graph& graph = std::get<Graph>(read);

  if (const int failed = WriteMatrixFile(output->Descriptor(), graph.matrix)) {
    return messages.Fail(command.output, std::string("cannot write: ") + std::strerror(failed));
  }
  if (names) {
    if (const int failed = WriteNamesFile(names->Descriptor(), graph)) {
      return messages.Fail(*command.names, std::string("cannot write: ") + std::strerror(failed));
    }
  }
  if (!output->Commit(error)) return messages.Fail(command.output, error);
  if (names && !names->Commit(error)) return messages.Fail(*command.names, error);
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  IgnoreWriteSignals();
  const StandardStreams streams = GuardStandardDescriptors();
  const Messages messages(streams.error);
  const CommandLine command = ParseCommandLine(argc, argv);
  switch (command.action) {
    case CommandLine::Action::help:
    case CommandLine::Action::version: {
      const std::string text = command.action == CommandLine::Action::help ? std::string(HelpText()) : VersionText();
      const bool written = streams.output && WriteAll(STDOUT_FILENO, text.data(), text.size()) == 0;
      return written ? kDone : kFailed;
    }
    case CommandLine::Action::usageError:
      return UsageFailure(messages, command.problem);
    case CommandLine::Action::convert:
      break;
  }
  try {
    return Convert(command, streams, messages);
  } catch (const std::bad_alloc&) {
    // The output files are unwound by now, so no temporary file is left behind.
    return messages.Fail({}, "out of memory");
  }
}
