// igraph_peer: the reference program of the benchmark. It reads an adjacency matrix file,
// builds an igraph graph from it and writes every maximal clique of two or more points with
// igraph_maximal_cliques_file, one clique per line of vertex ids, into OUT. It writes nothing
// else anywhere unless it fails.
//
// The whole process is timed against ours, so the reader is a single pass over large blocks
// with a fast path for the conventional layout: a slow peer reader would flatter us on the
// inputs that are mostly reading. Only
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
// Rows in the conventional layout (single-digit values, single blanks, a line feed) take a
// fast path; anything else goes through the general token grammar.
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

    // Reads the next row.size() elements; row[k] becomes 1 for a non-zero element, else 0.
    bool NextRow(std::vector<char>& row) {
        const size_t n = row.size();
        SkipSpace();
        if (Ensure(2 * n)) {
            const char* p = buffer_.data() + pos_;
            // Four values and their blanks per 64-bit word: after the XOR with "0 0 0 0 ",
            // only the lowest bit of each digit byte may remain.
            constexpr uint64_t kPattern = 0x2030203020302030;
            constexpr uint64_t kDigitBits = 0x0001000100010001;
            uint64_t bad = 0;
            size_t k = 0;
            for (; k + 4 <= n - 1; k += 4) {
                uint64_t word = 0;
                std::memcpy(&word, p + 2 * k, 8);
                word ^= kPattern;
                bad |= word & ~kDigitBits;
                for (size_t m = 0; m < 4; ++m) row[k + m] = static_cast<char>((word >> (16 * m)) & 1);
            }
            for (; k < n; ++k) {
                const unsigned digit = static_cast<unsigned char>(p[2 * k]) - unsigned{'0'};
                bad |= digit > 1;
                bad |= p[2 * k + 1] != (k + 1 < n ? ' ' : '\n');
                row[k] = static_cast<char>(digit);
            }
            if (!bad) {
                pos_ += 2 * n;
                return true;
            }
        }
        for (size_t k = 0; k < n; ++k) {
            uint64_t value = 0;
            if (!Next(value)) return false;
            row[k] = value != 0;
        }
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
        if (pos_ == end_ && !Ensure(1)) return -1;
        return static_cast<unsigned char>(buffer_[pos_]);
    }

    // True once at least `count` unread bytes are in the buffer; false if the file ends first.
    bool Ensure(size_t count) {
        if (end_ - pos_ >= count) return true;
        std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
        while (end_ < count && !eof_) {
            const ssize_t n = read(fd_, buffer_.data() + end_, buffer_.size() - end_);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error_ = true;
            if (n <= 0) eof_ = true;
            else end_ += static_cast<size_t>(n);
        }
        return end_ >= count;
    }

    int fd_;
    std::vector<char> buffer_;
    size_t pos_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
    bool error_ = false;
};

bool ReadEdges(int fd, igraph_integer_t& points, igraph_vector_int_t& edges) {
    TokenReader tokens(fd);
    uint64_t first = 0;
    uint64_t second = 0;
    if (!tokens.Next(first) || !tokens.Next(second) || first != second || first == 0 || first > 32767) return false;
    points = static_cast<igraph_integer_t>(first);
    std::vector<char> row(static_cast<size_t>(points));
    for (igraph_integer_t i = 0; i < points; ++i) {
        if (!tokens.NextRow(row)) return false;
        const char* const begin = row.data();
        const char* const end = begin + points;
        for (const char* q = begin + i + 1; q < end; ++q) {
            q = static_cast<const char*>(std::memchr(q, 1, static_cast<size_t>(end - q)));
            if (q == nullptr) break;
            if (igraph_vector_int_push_back(&edges, i) != IGRAPH_SUCCESS ||
                igraph_vector_int_push_back(&edges, q - begin) != IGRAPH_SUCCESS)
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
