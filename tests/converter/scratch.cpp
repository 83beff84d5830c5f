/*
 * Gives converter cases a temporary directory and the means to fill it, read it back and run
 * programs inside it. The text builders return strings without touching the disk, so their results
 * can serve as input files or as expected output.
 */
#include "scratch.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace converter_test {

Scratch::Scratch() {
  std::string pattern = (fs::temp_directory_path() / "tomatrix-test-XXXXXX").string();
  // mkdtemp creates the directory with mode 0700 and puts its name over the X's in place, hence
  // the mutable string.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
  fs::permissions(path_, fs::perms::all);
}

Scratch::~Scratch() {
  std::error_code ignored;
  fs::permissions(path_, fs::perms::all, ignored);
  // A case may have locked a subdirectory, which would stop remove_all from emptying it. With
  // nofollow, a symbolic link's target keeps its mode.
  for (const auto& entry : fs::directory_iterator(path_, ignored)) {
    fs::permissions(entry.path(), fs::perms::all, fs::perm_options::replace | fs::perm_options::nofollow, ignored);
  }
  fs::remove_all(path_, ignored);
}

std::set<std::string> Scratch::Entries() const {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) names.insert(entry.path().filename().string());
  return names;
}

std::string ReadFile(const fs::path& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string MatrixText(int points, std::initializer_list<std::pair<int, int>> connections) {
  std::vector<std::vector<char>> rows(static_cast<std::size_t>(points), std::vector<char>(static_cast<std::size_t>(points), '0'));
  for (const auto& [a, b] : connections) {
    // Points must lie in 1..points, as nothing checks them. With 3 points, {1, 3} sets rows[0][2]
    // and rows[2][0], giving the lines "0 0 1", "0 0 0", "1 0 0".
    rows[static_cast<std::size_t>(a - 1)][static_cast<std::size_t>(b - 1)] = '1';
    rows[static_cast<std::size_t>(b - 1)][static_cast<std::size_t>(a - 1)] = '1';
  }
  std::string text = std::to_string(points) + "\n" + std::to_string(points) + "\n";
  for (const auto& row : rows) {
    for (std::size_t k = 0; k < row.size(); ++k) {
      if (k > 0) text += ' ';
      text += row[k];
    }
    text += '\n';
  }
  return text;
}

std::string NamesText(std::initializer_list<const char*> names) {
  std::string text;
  int point = 0;
  for (const char* name : names) text += std::to_string(++point) + "\t" + name + "\n";
  return text;
}

RunResult RunTomatrix(const fs::path& directory, const std::vector<std::string>& arguments, RunOptions options) {
  const std::string where = directory.string();
  // The options keep a bare pointer, so the string must outlive the run.
  options.workingDirectory = where.c_str();
  return RunProgram(TOMATRIX_BIN, arguments, options);
}

RunResult RunShell(const fs::path& directory, const std::string& script, RunOptions options) {
  const std::string where = directory.string();
  options.workingDirectory = where.c_str();
  return RunProgram("/bin/sh", {"-c", "TOMATRIX='" TOMATRIX_BIN "' RANDNET='" RANDNET_BIN "'; " + script}, options);
}

}  // namespace converter_test
