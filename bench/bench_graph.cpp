// bench_graph: writes the benchmark inputs as adjacency matrix files in the conventional
// layout (N, N, then one line of N blank-separated 0/1 values per row).
//
// Every input is a pure function of the kind, its parameters and the seed, so a benchmark
// run can be repeated on the same bytes. The matrix is held as bit rows and each row is
// formatted with a byte-to-text table into one large buffer: the N = 32767 cases are
// 2.1 GB of text and must not cost more than the disk needs to take them.
//
// The file is written under a temporary name and renamed at the end, so an interrupted run
// never leaves a truncated case that a later run would take for a finished one.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr long kMaxPoints = 32767;

const char kUsage[] =
    "usage: bench_graph KIND OUT [params] --seed S\n"
    "  gnp N P                   each pair joined with probability P\n"
    "  multipartite PARTS SIZE   complete multipartite, PARTS parts of SIZE points\n"
    "  complete-minus-edge N     every pair joined except one (chosen by the seed)\n"
    "  empty N                   no pair joined\n"
    "  circles N HUBS FRIENDS CIRCLES SIZE PIN PBG\n"
    "                            HUBS points each joined to FRIENDS others, among which\n"
    "                            CIRCLES circles of SIZE points are joined inside with\n"
    "                            probability PIN; every pair also with probability PBG\n"
    "  communities N GROUPS MEAN PIN PBG\n"
    "                            each point joins MEAN of GROUPS communities on average\n"
    "                            (a geometric count); each community joins its pairs with\n"
    "                            probability PIN; every pair also with probability PBG\n"
    "N is 1 to 32767; the seed is an unsigned 64-bit number.\n";

// N rows of N bits, row-major, each row padded to whole 64-bit words.
class BitMatrix {
public:
    explicit BitMatrix(long points)
        : points_(points), words_((points + 63) / 64), bits_(static_cast<size_t>(points * words_), 0) {}

    long Points() const { return points_; }
    void Join(long i, long j) { Set(i, j); Set(j, i); }
    void Split(long i, long j) { Clear(i, j); Clear(j, i); }
    const uint64_t* Row(long i) const { return &bits_[static_cast<size_t>(i * words_)]; }

    void JoinAll() {
        for (long i = 0; i < points_; ++i) {
            uint64_t* row = &bits_[static_cast<size_t>(i * words_)];
            for (long w = 0; w < words_; ++w) row[w] = ~uint64_t{0};
            if (points_ % 64 != 0) row[words_ - 1] = (uint64_t{1} << (points_ % 64)) - 1;
            Clear(i, i);
        }
    }

private:
    void Set(long i, long j) { bits_[static_cast<size_t>(i * words_ + j / 64)] |= uint64_t{1} << (j % 64); }
    void Clear(long i, long j) { bits_[static_cast<size_t>(i * words_ + j / 64)] &= ~(uint64_t{1} << (j % 64)); }

    long points_;
    long words_;
    std::vector<uint64_t> bits_;
};

// A uniform draw in [0, 1) from the top 53 bits, so the inputs do not depend on how a
// library's distribution classes are implemented.
double UnitDraw(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }

// A uniform index in [0, bound); the modulo bias is far below anything a benchmark sees.
long IndexDraw(std::mt19937_64& rng, long bound) { return static_cast<long>(rng() % static_cast<uint64_t>(bound)); }

BitMatrix MakeGnp(long points, double probability, std::mt19937_64& rng) {
    BitMatrix matrix(points);
    for (long i = 0; i + 1 < points; ++i)
        for (long j = i + 1; j < points; ++j)
            if (UnitDraw(rng) < probability) matrix.Join(i, j);
    return matrix;
}

// Points are dealt to the parts in a seeded random order, so a part is not a block of
// consecutive numbers that an input order might happen to favour.
BitMatrix MakeMultipartite(long parts, long partSize, std::mt19937_64& rng) {
    const long points = parts * partSize;
    std::vector<long> order(static_cast<size_t>(points));
    for (long k = 0; k < points; ++k) order[static_cast<size_t>(k)] = k;
    for (long k = points - 1; k > 0; --k) std::swap(order[static_cast<size_t>(k)], order[static_cast<size_t>(IndexDraw(rng, k + 1))]);
    std::vector<long> part(static_cast<size_t>(points));
    for (long k = 0; k < points; ++k) part[static_cast<size_t>(order[static_cast<size_t>(k)])] = k / partSize;

    BitMatrix matrix(points);
    for (long i = 0; i < points; ++i)
        for (long j = i + 1; j < points; ++j)
            if (part[static_cast<size_t>(i)] != part[static_cast<size_t>(j)]) matrix.Join(i, j);
    return matrix;
}

// Each pair of MEMBERS joined with probability P, the draws in a fixed order.
void JoinAmong(BitMatrix& matrix, const std::vector<long>& members, double probability, std::mt19937_64& rng) {
    for (size_t a = 0; a + 1 < members.size(); ++a)
        for (size_t b = a + 1; b < members.size(); ++b)
            if (UnitDraw(rng) < probability) matrix.Join(members[a], members[b]);
}

// COUNT distinct entries of FROM in a seeded random order (a partial shuffle of a copy).
std::vector<long> Sample(std::vector<long> from, long count, std::mt19937_64& rng) {
    const long size = static_cast<long>(from.size());
    for (long k = 0; k < count; ++k)
        std::swap(from[static_cast<size_t>(k)], from[static_cast<size_t>(k + IndexDraw(rng, size - k))]);
    from.resize(static_cast<size_t>(count));
    return from;
}

std::vector<long> AllPoints(long points) {
    std::vector<long> all(static_cast<size_t>(points));
    for (long k = 0; k < points; ++k) all[static_cast<size_t>(k)] = k;
    return all;
}

// Circles of friends around hubs, as a social crawl shows them: a few people with many
// friends, whose friends form dense groups that overlap (they are drawn from one pool per
// hub), over a sparse background. A search that walks every level, pass by pass, takes
// several times as long as a count-only pivoting search here, as on the real crawl.
BitMatrix MakeCircles(long points, long hubs, long friends, long circles, long circleSize, double inside,
                      double background, std::mt19937_64& rng) {
    BitMatrix matrix = MakeGnp(points, background, rng);
    for (const long hub : Sample(AllPoints(points), hubs, rng)) {
        std::vector<long> others = AllPoints(points);
        others.erase(others.begin() + hub);
        const std::vector<long> pool = Sample(std::move(others), friends, rng);
        for (const long friendPoint : pool) matrix.Join(hub, friendPoint);
        for (long c = 0; c < circles; ++c) JoinAmong(matrix, Sample(pool, circleSize, rng), inside, rng);
    }
    return matrix;
}

// Overlapping communities: every point joins a geometric number of distinct communities at
// random (MEAN on average: most join one or two, a few join many), each community joins its
// members' pairs with probability INSIDE, and all pairs get a sparse background. The points
// of many communities are local hubs: retired early, they leave dense groups that they
// reach almost whole, as a social network's well-connected people do. With the same number
// of communities for everyone, a walk pass by pass was hardly slower than a count-only
// pivoting search; with these counts it was several times slower.
BitMatrix MakeCommunities(long points, long groups, double mean, double inside, double background,
                          std::mt19937_64& rng) {
    BitMatrix matrix = MakeGnp(points, background, rng);
    std::vector<std::vector<long>> members(static_cast<size_t>(groups));
    const double more = 1.0 - 1.0 / mean;
    for (long point = 0; point < points; ++point) {
        long joins = 1;
        while (joins < groups && UnitDraw(rng) < more) ++joins;
        for (const long group : Sample(AllPoints(groups), joins, rng)) members[static_cast<size_t>(group)].push_back(point);
    }
    for (const std::vector<long>& group : members) JoinAmong(matrix, group, inside, rng);
    return matrix;
}

BitMatrix MakeCompleteMinusEdge(long points, std::mt19937_64& rng) {
    BitMatrix matrix(points);
    matrix.JoinAll();
    const long a = IndexDraw(rng, points);
    long b = IndexDraw(rng, points - 1);
    if (b >= a) ++b;
    matrix.Split(a, b);
    return matrix;
}

class BlockWriter {
public:
    explicit BlockWriter(int fd) : fd_(fd) { buffer_.reserve(kBlock); }

    void Append(const char* bytes, size_t count) {
        if (buffer_.size() + count > kBlock) Flush();
        buffer_.insert(buffer_.end(), bytes, bytes + count);
    }

    // False once any write has failed (a full disk, say); later calls do nothing.
    bool Flush() {
        size_t done = 0;
        while (ok_ && done < buffer_.size()) {
            const ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ok_ = false;
            else done += static_cast<size_t>(n);
        }
        buffer_.clear();
        return ok_;
    }

private:
    static constexpr size_t kBlock = size_t{16} << 20;
    int fd_;
    bool ok_ = true;
    std::vector<char> buffer_;
};

bool WriteMatrix(const BitMatrix& matrix, int fd) {
    // Eight bits to sixteen bytes: "b0 b1 ... b7 ", lowest bit (lowest column) first.
    static char table[256][16];
    for (int byte = 0; byte < 256; ++byte)
        for (int bit = 0; bit < 8; ++bit) {
            table[byte][2 * bit] = ((byte >> bit) & 1) ? '1' : '0';
            table[byte][2 * bit + 1] = ' ';
        }

    const long n = matrix.Points();
    BlockWriter out(fd);
    const std::string head = std::to_string(n) + "\n" + std::to_string(n) + "\n";
    out.Append(head.data(), head.size());

    std::vector<char> line(static_cast<size_t>(2 * n + 16));
    for (long i = 0; i < n; ++i) {
        const uint64_t* row = matrix.Row(i);
        char* p = line.data();
        for (long j = 0; j < n; j += 8) {
            const auto byte = static_cast<unsigned>((row[j / 64] >> (j % 64)) & 0xff);
            std::memcpy(p, table[byte], 16);
            p += 16;
        }
        // The last group may run past column N - 1; cut the line after N values and end it.
        line[static_cast<size_t>(2 * n - 1)] = '\n';
        out.Append(line.data(), static_cast<size_t>(2 * n));
    }
    return out.Flush();
}

std::optional<long> ParseCount(const char* text, long low, long high) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) return std::nullopt;
    return value;
}

std::optional<double> ParseReal(const char* text, double low, double high) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(value >= low && value <= high)) return std::nullopt;
    return value;
}

std::optional<double> ParseProbability(const char* text) { return ParseReal(text, 0.0, 1.0); }

std::optional<uint64_t> ParseSeed(const char* text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-') return std::nullopt;
    return value;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "bench_graph: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<const char*> args;
    std::optional<uint64_t> seed;
    for (int k = 1; k < argc; ++k) {
        if (std::string_view(argv[k]) == "--seed" && k + 1 < argc) {
            seed = ParseSeed(argv[++k]);
            if (!seed) return Fail(std::string("bad seed '") + argv[k] + "'");
        } else {
            args.push_back(argv[k]);
        }
    }
    if (args.size() < 3 || !seed) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string_view kind = args[0];
    const std::string out = args[1];
    std::mt19937_64 rng(*seed);

    std::optional<BitMatrix> matrix;
    if (kind == "gnp" && args.size() == 4) {
        const auto n = ParseCount(args[2], 1, kMaxPoints);
        const auto p = ParseProbability(args[3]);
        if (!n || !p) return Fail("gnp needs N in 1..32767 and P in [0, 1]");
        matrix = MakeGnp(*n, *p, rng);
    } else if (kind == "multipartite" && args.size() == 4) {
        const auto parts = ParseCount(args[2], 1, kMaxPoints);
        const auto size = ParseCount(args[3], 1, kMaxPoints);
        if (!parts || !size || *parts * *size > kMaxPoints) return Fail("multipartite needs PARTS x SIZE in 1..32767");
        matrix = MakeMultipartite(*parts, *size, rng);
    } else if (kind == "complete-minus-edge" && args.size() == 3) {
        const auto n = ParseCount(args[2], 2, kMaxPoints);
        if (!n) return Fail("complete-minus-edge needs N in 2..32767");
        matrix = MakeCompleteMinusEdge(*n, rng);
    } else if (kind == "circles" && args.size() == 9) {
        const auto n = ParseCount(args[2], 2, kMaxPoints);
        const auto hubs = ParseCount(args[3], 0, kMaxPoints);
        const auto friends = ParseCount(args[4], 0, kMaxPoints);
        const auto circles = ParseCount(args[5], 0, kMaxPoints);
        const auto size = ParseCount(args[6], 0, kMaxPoints);
        const auto inside = ParseProbability(args[7]);
        const auto background = ParseProbability(args[8]);
        if (!n || !hubs || !friends || !circles || !size || !inside || !background || *hubs > *n || *friends >= *n ||
            *size > *friends)
            return Fail("circles needs N in 2..32767, HUBS <= N, FRIENDS < N, SIZE <= FRIENDS and PIN, PBG in [0, 1]");
        matrix = MakeCircles(*n, *hubs, *friends, *circles, *size, *inside, *background, rng);
    } else if (kind == "communities" && args.size() == 7) {
        const auto n = ParseCount(args[2], 1, kMaxPoints);
        const auto groups = ParseCount(args[3], 1, kMaxPoints);
        const auto mean = ParseReal(args[4], 1.0, static_cast<double>(kMaxPoints));
        const auto inside = ParseProbability(args[5]);
        const auto background = ParseProbability(args[6]);
        if (!n || !groups || !mean || !inside || !background || *mean > static_cast<double>(*groups))
            return Fail("communities needs N and GROUPS in 1..32767, MEAN in 1..GROUPS and PIN, PBG in [0, 1]");
        matrix = MakeCommunities(*n, *groups, *mean, *inside, *background, rng);
    } else if (kind == "empty" && args.size() == 3) {
        const auto n = ParseCount(args[2], 1, kMaxPoints);
        if (!n) return Fail("empty needs N in 1..32767");
        matrix.emplace(*n);
    } else {
        std::fputs(kUsage, stderr);
        return 2;
    }

    const std::string temporary = out + ".partial";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0664);
    if (fd < 0) return Fail("cannot create " + temporary + ": " + std::strerror(errno));
    const bool written = WriteMatrix(*matrix, fd);
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
        const int error = errno;
        unlink(temporary.c_str());
        return Fail("writing " + out + " failed: " + std::strerror(error));
    }
    if (rename(temporary.c_str(), out.c_str()) != 0) return Fail("cannot rename to " + out + ": " + std::strerror(errno));
    return 0;
}
