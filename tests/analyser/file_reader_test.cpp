#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "graph.h"
#include "mapped_file.h"
#include "matrix_reader.h"
#include "run_on_workers.h"
#include "search_util.h"

namespace cliques {
namespace {

namespace fs = std::filesystem;
using testing_support::Conventional;
using testing_support::Matrix;

class FileReader : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/file-reader-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Put(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Reads `path` through the file reader, mapping files of any size, in small blocks.
  static std::int16_t ReadFile(const fs::path& path, Graph& graph, int workers = 3) {
    InputFile file;
    if (!file.Open(path.c_str())) return -1;
    ReadTuning tuning;
    tuning.workers = workers;
    tuning.blockBytes = 100;
    tuning.smallestMapped = 0;
    return ReadMatrixFile(graph, file, tuning);
  }

  fs::path dir_;
};

Matrix Random(int n, unsigned seed) {
  std::mt19937 random(seed);
  Matrix m(static_cast<std::size_t>(n), std::vector<int>(static_cast<std::size_t>(n)));
  for (std::size_t i = 0; i < m.size(); ++i) {
    for (std::size_t j = i + 1; j < m.size(); ++j) m[i][j] = m[j][i] = static_cast<int>(random() & 1u);
  }
  return m;
}

Matrix Rows(const Graph& graph) {
  Matrix m(static_cast<std::size_t>(graph.pointCount), std::vector<int>(static_cast<std::size_t>(graph.pointCount)));
  for (std::size_t r = 0; r < m.size(); ++r) {
    for (std::size_t k = 0; k < m.size(); ++k) m[r][k] = TestBit(graph.Row(static_cast<int>(r)), k);
  }
  return m;
}

// A mapped file gives the verdicts and the graph of a stream, on one worker and on several.
TEST_F(FileReader, MappedFilesReadAsStreams) {
  const Matrix m = Random(150, 3);
  std::string asymmetric = Conventional(m);
  asymmetric[asymmetric.size() - 4] = asymmetric[asymmetric.size() - 4] == '0' ? '1' : '0';  // x(150, 149) only
  std::string tabs = Conventional(m);
  for (std::size_t i = 0; i < tabs.size(); i += 7) {
    if (tabs[i] == ' ') tabs[i] = '\t';
  }
  for (const int workers : {1, 4}) {
    Graph plain;
    ASSERT_EQ(ReadFile(Put("plain.txt", Conventional(m)), plain, workers), 150);
    EXPECT_EQ(Rows(plain), m);
    Graph irregular;
    ASSERT_EQ(ReadFile(Put("tabs.txt", tabs), irregular, workers), 150);
    EXPECT_EQ(Rows(irregular), m);
    Graph rejected;
    EXPECT_EQ(ReadFile(Put("asymmetric.txt", asymmetric), rejected, workers), 0);
    Graph cut;
    EXPECT_EQ(ReadFile(Put("cut.txt", Conventional(m).substr(0, 20000)), cut, workers), 0);
  }
}

// What is not a regular file is streamed, and a directory fails to read.
TEST_F(FileReader, DirectoriesAndEmptyFilesAreRefused) {
  Graph directory;
  EXPECT_EQ(ReadFile(dir_, directory), 0);
  Graph empty;
  EXPECT_EQ(ReadFile(Put("empty.txt", ""), empty), 0);
}

// A mapped file that shrinks under the reader: the pages past its new end read as zeros
// instead of ending the process, and the mapping says so, so that the caller reads again.
TEST_F(FileReader, ShrinkingMappedFileIsCaught) {
  const fs::path path = Put("shrinks.txt", Conventional(Random(400, 9)));
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  MappedFile mapped;
  ASSERT_TRUE(mapped.Map(descriptor, static_cast<std::size_t>(fs::file_size(path))));
  MappedFile second;
  EXPECT_FALSE(second.Map(descriptor, 10));  // one guarded mapping at a time
  fs::resize_file(path, 1000);
  EXPECT_FALSE(mapped.Faulted());
  Graph graph;
  ReadTuning tuning;
  tuning.workers = 3;
  tuning.blockBytes = 4096;
  EXPECT_EQ(ReadMatrixBytes(graph, mapped.Bytes(), tuning), 0);
  EXPECT_TRUE(mapped.Faulted());
  EXPECT_EQ(mapped.Bytes()[fs::file_size(path) + 5000], '\0');
  mapped.Unmap();
  ::close(descriptor);

  // Through the file reader the shrunk file now reads as what is left of it.
  Graph again;
  EXPECT_EQ(ReadFile(path, again), 0);
}

TEST(RunOnWorkers, OneWorkerIsTheCallingThread) {
  std::vector<std::thread::id> seen;
  RunOnWorkers(1, [&](int worker) {
    EXPECT_EQ(worker, 0);
    seen.push_back(std::this_thread::get_id());
  });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::this_thread::get_id());
}

// Every worker runs once with its own index; an exception on any of them reaches the caller
// after all have stopped.
TEST(RunOnWorkers, CarriesTheFirstExceptionToTheCaller) {
  std::vector<int> runs(6);
  RunOnWorkers(6, [&](int worker) { ++runs[static_cast<std::size_t>(worker)]; });
  EXPECT_EQ(runs, std::vector<int>(6, 1));

  std::atomic<int> finished{0};
  EXPECT_THROW(RunOnWorkers(4,
                            [&](int worker) {
                              if (worker == 2) throw std::bad_alloc();
                              ++finished;
                            }),
               std::bad_alloc);
  EXPECT_EQ(finished.load(), 3);
  EXPECT_THROW(RunOnWorkers(1, [](int) { throw std::runtime_error("worker 0"); }), std::runtime_error);
}

}  // namespace
}  // namespace cliques
