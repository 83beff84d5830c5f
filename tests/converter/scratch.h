// What the tomatrix suites share: a scratch directory per case, file helpers, the expected
// texts built from edge lists, and runs of the built programs in that directory.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"

namespace converter_test {

namespace fs = std::filesystem;

// A fresh directory, open to all users so a case can run the program as another one;
// removed with everything in it.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const fs::path& Path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  // The names of the entries in the directory, sorted.
  std::set<std::string> Entries() const;

 private:
  fs::path path_;
};

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& text);

// The file randnet would write for a graph of `points` points and these connections (1-based
// pairs, either way round).
std::string MatrixText(int points, std::initializer_list<std::pair<int, int>> connections);

// The --names file for these names of points 1, 2, ...
std::string NamesText(std::initializer_list<const char*> names);

// Runs the built tomatrix with `arguments` in `directory`.
RunResult RunTomatrix(const fs::path& directory, const std::vector<std::string>& arguments,
                      RunOptions options = {});

// Runs a shell command line in `directory`, with $TOMATRIX and $RANDNET naming the programs.
RunResult RunShell(const fs::path& directory, const std::string& script, RunOptions options = {});

}  // namespace converter_test
