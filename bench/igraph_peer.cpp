// igraph_peer: the reference program of the benchmark. It reads an adjacency matrix file,
// builds an igraph graph from it and writes every maximal clique of two or more points with
// igraph_maximal_cliques_file, one clique per line of vertex ids, into OUT. It writes nothing
// else anywhere unless it fails.
//
// The whole process is timed against ours, so the reader is a plain single pass over large
// blocks: a slow peer reader would flatter us on the inputs that are mostly reading. Only
// the upper triangle becomes edges; the inputs come from bench_graph, which writes
// symmetric matrices, so the lower triangle is read but not compared.
//
// Exit status: 0 after a complete output file, 1 on unreadable input or any igraph error,
// 3 when memory ran out (so the benchmark can say why the peer has no figure).

#include <igraph.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitNoMemory = 3;

// Tokens as the matrix format has them: optional sign, blanks allowed after it, digits.
class TokenReader {
public:
    explicit TokenReader(int fd) : fd_(fd), buffer_(size_t{16} << 20) {}

    // False at the end of the file or at a character that cannot start a token.
    bool Next(uint64_t& value) {
        int c = SkipSpace();
        bool negative = false;
        if (c == '+' || c == '-') {
            negative = c == '-';
            ++pos_;
            c = SkipSpace();
        }
        if (c < '0' || c > '9') return false;
        uint64_t v = 0;
        while (c >= '0' && c <= '9') {
            v = v * 10 + static_cast<uint64_t>(c - '0');
            ++pos_;
            c = Peek();
        }
        value = negative ? uint64_t{0} - v : v;
        return true;
    }

    bool ReadError() const { return error_; }

private:
    static bool IsSpace(int c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

    int SkipSpace() {
        int c = Peek();
        while (IsSpace(c)) {
            ++pos_;
            c = Peek();
        }
        return c;
    }

    // The next byte without consuming it, or -1 at the end of the file.
    int Peek() {
        if (pos_ == end_ && !Fill()) return -1;
        return static_cast<unsigned char>(buffer_[pos_]);
    }

    bool Fill() {
        for (;;) {
            const ssize_t n = read(fd_, buffer_.data(), buffer_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error_ = true;
            if (n <= 0) return false;
            pos_ = 0;
            end_ = static_cast<size_t>(n);
            return true;
        }
    }

    int fd_;
    std::vector<char> buffer_;
    size_t pos_ = 0;
    size_t end_ = 0;
    bool error_ = false;
};

bool ReadEdges(int fd, igraph_integer_t& points, igraph_vector_int_t& edges) {
    TokenReader tokens(fd);
    uint64_t first = 0;
    uint64_t second = 0;
    if (!tokens.Next(first) || !tokens.Next(second) || first != second || first == 0 || first > 32767) return false;
    points = static_cast<igraph_integer_t>(first);
    for (igraph_integer_t i = 0; i < points; ++i)
        for (igraph_integer_t j = 0; j < points; ++j) {
            uint64_t element = 0;
            if (!tokens.Next(element)) return false;
            if (j > i && element != 0) {
                if (igraph_vector_int_push_back(&edges, i) != IGRAPH_SUCCESS ||
                    igraph_vector_int_push_back(&edges, j) != IGRAPH_SUCCESS)
                    throw std::bad_alloc();
            }
        }
    return !tokens.ReadError();
}

int ExitFor(igraph_error_t error) { return error == IGRAPH_ENOMEM ? kExitNoMemory : kExitFailure; }

int Run(const char* inPath, const char* outPath) {
    const int fd = open(inPath, O_RDONLY);
    if (fd < 0) {
        std::fprintf(stderr, "igraph_peer: cannot open %s: %s\n", inPath, std::strerror(errno));
        return kExitFailure;
    }
    igraph_vector_int_t edges;
    if (igraph_vector_int_init(&edges, 0) != IGRAPH_SUCCESS) return kExitNoMemory;
    igraph_integer_t points = 0;
    const bool read = ReadEdges(fd, points, edges);
    close(fd);
    if (!read) {
        std::fprintf(stderr, "igraph_peer: %s is not a readable adjacency matrix\n", inPath);
        igraph_vector_int_destroy(&edges);
        return kExitFailure;
    }

    igraph_t graph;
    igraph_error_t error = igraph_create(&graph, &edges, points, IGRAPH_UNDIRECTED);
    igraph_vector_int_destroy(&edges);
    if (error != IGRAPH_SUCCESS) return ExitFor(error);

    FILE* out = std::fopen(outPath, "w");
    if (out == nullptr) {
        std::fprintf(stderr, "igraph_peer: cannot create %s: %s\n", outPath, std::strerror(errno));
        igraph_destroy(&graph);
        return kExitFailure;
    }
    std::setvbuf(out, nullptr, _IOFBF, size_t{1} << 20);
    error = igraph_maximal_cliques_file(&graph, out, 2, 0);
    const bool closed = std::fclose(out) == 0;
    igraph_destroy(&graph);
    if (error != IGRAPH_SUCCESS) return ExitFor(error);
    if (!closed) {
        std::fprintf(stderr, "igraph_peer: writing %s failed\n", outPath);
        return kExitFailure;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: igraph_peer IN OUT\n", stderr);
        return kExitFailure;
    }
    // Errors come back as return values so the exit status can tell memory from the rest.
    igraph_set_error_handler(igraph_error_handler_printignore);
    try {
        return Run(argv[1], argv[2]);
    } catch (const std::bad_alloc&) {
        std::fputs("igraph_peer: out of memory\n", stderr);
        return kExitNoMemory;
    }
}
