// Runs a program under a pseudo-terminal the way a user at a prompt would, and models the
// screen it leaves.
//
// The program's output file is a named pipe that the test reads at a fixed pace, so a run
// lasts as long as the test wants, however fast the program gets: long enough for a progress
// line to show, and with a known moment to interrupt it or to break its output.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

enum class Ending {
  complete,     // the run is left to finish
  interrupted,  // SIGINT once the first progress line is seen
  brokenOutput  // the pipe is closed once the first progress line is seen, SIGPIPE ignored
};

struct PtyOptions {
  int columns = 80;
  // Streams taken off the terminal go to files; standard input always stays on it.
  bool standardOutputOnTerminal = true;
  bool standardErrorOnTerminal = true;
  Ending ending = Ending::complete;
  std::string progressPrefix;           // how the program's progress line begins
  double bytesPerSecond = 6.5e6;        // pace at which the output pipe is read
};

struct PtyRun {
  bool exited = false;
  int status = -1;  // exit status, or the signal that ended the run
  std::string terminal;        // every byte that reached the terminal
  std::string standardOutput;  // what the files hold of the streams that were not on the terminal
  std::string standardError;
  std::string output;          // every byte read from the output pipe
  std::string outputPath;      // the pipe's path, as the program was given it
  double seconds = 0;          // wall-clock time of the run
};

// Runs `program` with `arguments`, in which "@output" stands for the path of the output pipe
// (made in `dir`).
PtyRun RunOnTerminal(const std::string& program, std::vector<std::string> arguments, const ScratchDir& dir,
                     const PtyOptions& options);

// A screen of `columns` columns that understands printable ASCII, carriage return and line
// feed, and wraps as terminals do; anything else is refused.
class Screen {
 public:
  explicit Screen(int columns) : columns_(columns), rows_(1) {}
  // False at the first byte the model does not know.
  bool Feed(std::string_view bytes);
  // The rows from the top to the cursor's row, blanks at their ends cut, joined by line feeds:
  // "" for a clean screen, and for a screen that only shows a message, that message's text.
  std::string Text() const;
  // The lowest row that the cursor ever reached; 0 while everything stayed on one line.
  int LowestRow() const { return lowestRow_; }

 private:
  int columns_;
  std::vector<std::string> rows_;
  int row_ = 0;
  int column_ = 0;
  int lowestRow_ = 0;
};

// The progress lines drawn in `bytes`: the pieces after each carriage return that begin with
// `prefix`, blanks at their ends cut.
std::vector<std::string> ProgressLines(std::string_view bytes, std::string_view prefix);

}  // namespace terminal
