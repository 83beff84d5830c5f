#include "report.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "clique_output.h"
#include "clique_search.h"
#include "graph.h"
#include "matrix_reader.h"
#include "progress.h"
#include "report_file.h"
#include "workers.h"

namespace cliques {
namespace {

constexpr std::string_view kUsage =
    "\n"
    "This program finds all the maximum cliques in a graph.\n"
    "Program usage : cliques.exe input_file output_file\n"
    "Inputfile format : \n"
    "N\n"
    "N\n"
    "x11 x12 .. x1N\n"
    "x21 x22 .. x2N\n"
    "..\n"
    "xN1 xN2 .. xNN\n"
    "where N is the number of points on the graph and element xij shows\n"
    "a connection between points i and j (1 = connection, 0 = no connection).\n"
    "The graph must be antireflexive (the main diagonal must contain zeroes) and\n"
    "symmetrical (xij == xji).\n";
constexpr std::string_view kInputError = "\ncliques : there was an error reading from the input file.\n";
constexpr std::string_view kOutputError = "\ncliques : there was an error writing to the output file.\n";
constexpr std::string_view kDataError = "\ncliques : there was an error in the input file data structure.\n";
constexpr std::string_view kMemoryError = "\ncliques : memory allocation failed : not enough memory.\n";
constexpr std::string_view kWorkersError = "\ncliques : CLIQUES_THREADS must be a whole number from 1 to 1024.\n";
// The report's first line; an old output file holds its first byte until the report is written.
constexpr std::string_view kStartedLabel = "Analysis started at ";

// A message into a pipe that nobody reads must fail like any other write to a failing
// standard error, not end the run by SIGPIPE, so the signal is ignored while it is written.
void Complain(std::string_view message) {
  if (!std::cerr.good()) return;
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  const bool ignoring = ::sigaction(SIGPIPE, &ignore, &previous) == 0;
  std::cerr << message << std::flush;
  if (ignoring) ::sigaction(SIGPIPE, &previous, nullptr);
}

// Memory held back from the start of the run for the moment it runs out. The handler gives it
// back and throws, so the std::bad_alloc always has room to be made and carried up to the
// message; on a heap too full even for that, throwing would end in std::terminate.
void* memoryReserve = nullptr;
constexpr std::size_t kMemoryReserveBytes = std::size_t{64} << 10;

void OnAllocationFailure() {
  std::free(memoryReserve);
  memoryReserve = nullptr;
  throw std::bad_alloc();
}

// Takes the reserve and installs the handler; false if not even the reserve can be had.
bool KeepMemoryReserve() {
  memoryReserve = std::malloc(kMemoryReserveBytes);
  if (memoryReserve == nullptr) return false;
  std::set_new_handler(OnAllocationFailure);
  return true;
}

// If standard error is closed, the next file opened would take its descriptor and messages
// would land in that file; keep the slot taken and the stream silent instead.
void GuardStandardError() {
  if (::fcntl(STDERR_FILENO, F_GETFD) == -1) {
    std::cerr.setstate(std::ios::badbit);
    const int fd = ::open("/dev/null", O_WRONLY);
    if (fd >= 0 && fd != STDERR_FILENO) ::close(fd);
  }
}

// True if `output` names the regular file open as `input`, by whatever path: opening it for
// writing would empty the input before it is read.
bool SameFile(int input, const char* output) {
  struct stat in {};
  struct stat out {};
  if (::fstat(input, &in) != 0 || ::stat(output, &out) != 0) return false;
  return S_ISREG(in.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

void WriteTimestamp(ReportWriter& report, std::string_view label) {
  const std::time_t now = std::time(nullptr);
  report.Write(label);
  report.Write(std::asctime(std::localtime(&now)));
}

int Run(int argc, char** argv) {
  if (argc != 3) {
    Complain(kUsage);
    return 255;
  }
  const std::optional<int> workerSetting = ParseWorkerSetting(std::getenv("CLIQUES_THREADS"));
  if (!workerSetting) {
    Complain(kWorkersError);
    return 255;
  }
  const int workers = WorkerCount(*workerSetting);
  if (!KeepMemoryReserve()) {
    Complain(kMemoryError);
    return 255;
  }
  const char* inputName = argv[1];
  const char* outputName = argv[2];
  InputFile inputFile;
  if (!inputFile.Open(inputName)) {
    Complain(kInputError);
    return 255;
  }
  if (SameFile(inputFile.Descriptor(), outputName)) {
    Complain(kOutputError);
    return 255;
  }
  ReportFile outputFile;
  if (!outputFile.Open(outputName, workers > 1, kStartedLabel.front())) {
    Complain(kOutputError);
    return 255;
  }
  ReportWriter report(std::move(outputFile));

  Graph graph;
  ReadTuning reading;
  reading.workers = workers;
  const std::int16_t points = ReadMatrixFile(graph, inputFile, reading);
  inputFile.Close();
  if (points == 0) {
    // Old text the file could not be rid of is an output error, as when the open fails; a
    // good input finds it at the first write. The close empties a file cut to the report's
    // first byte, and can fail at that too.
    Complain(report.Finish() ? kDataError : kOutputError);
    return 255;
  }

  WriteTimestamp(report, kStartedLabel);
  report.Write("Input file name : ");
  report.Write(inputName);
  report.Write("\nOutput file name : ");
  report.Write(outputName);
  report.Write("\n\nThe graph has ");
  report.WriteNumber(static_cast<std::uint64_t>(points));
  report.Write(" points.\nMaximum cliques are : \n");
  {
    // Blanked before anything else can reach the terminal; on a thrown std::bad_alloc its
    // destructor does that before the message is written.
    std::optional<TerminalProgress> progress = TerminalProgress::OnStandardError();
    report.SetProgress(progress ? &*progress : nullptr);
    SearchTuning tuning;
    tuning.workers = workers;
    SearchCliques(graph, report, tuning);
    report.SetProgress(nullptr);
  }
  report.Write("\nNumber of maximum cliques found : ");
  report.WriteNumber(CliqueCount);
  report.Write("\n");
  WriteTimestamp(report, "Analysis finished at ");
  if (!report.Finish()) {
    Complain(kOutputError);
    return 255;
  }
  return 0;
}

// A write past the file size limit would end the process by SIGXFSZ; ignored, the write fails
// instead and the run ends as on any other write error, with its message and status.
void IgnoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace

int RunCliques(int argc, char** argv) {
  IgnoreFileSizeSignal();
  GuardStandardError();
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    // The report writer has been unwound by now, so the text written so far is in the file.
    Complain(kMemoryError);
    return 255;
  }
}

}  // namespace cliques
