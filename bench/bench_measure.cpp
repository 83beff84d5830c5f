// bench_measure: runs one command several times as a whole process and prints, on one line
// of key=value fields, the median wall time, the fastest and slowest run, and the largest
// peak resident set of the child (wait4's ru_maxrss, which covers that child alone).
//
//   bench_measure [--reps K] [--timeout SECONDS] [--mem-limit MIB]
//                 [--stdout FILE] [--stderr FILE] -- COMMAND [ARGS...]
//
// Output: status=ok runs=K median=S min=S max=S maxrss_kib=N times=S,S,...
// A run that times out, is killed by a signal or exits non-zero ends the series; status is
// then timeout, signal:N or exit:N, and the times cover the runs that finished before it.
// The child gets its own process group so a timeout also ends whatever it started.
// A memory limit is an address-space limit (RLIMIT_AS): it makes a program that would take
// the whole machine fail its allocations instead.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    int reps = 1;
    double timeout = 0;      // seconds; 0 means none
    long long memLimit = 0;  // MiB; 0 means none
    const char* stdoutPath = nullptr;
    const char* stderrPath = nullptr;
    char** command = nullptr;
};

struct RunResult {
    std::string status;  // "ok", "timeout", "signal:N", "exit:N", "spawn"
    double seconds = 0;
    long maxrssKib = 0;
};

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool Redirect(const char* path, int target) {
    if (path == nullptr) return true;
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0664);
    if (fd < 0 || dup2(fd, target) < 0) return false;
    close(fd);
    return true;
}

[[noreturn]] void StartChild(const Options& options, const sigset_t& original) {
    setpgid(0, 0);
    sigprocmask(SIG_SETMASK, &original, nullptr);
    if (options.memLimit > 0) {
        const rlim_t bytes = static_cast<rlim_t>(options.memLimit) << 20;
        const rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (!Redirect(options.stdoutPath, STDOUT_FILENO) || !Redirect(options.stderrPath, STDERR_FILENO)) {
        std::fprintf(stderr, "bench_measure: cannot redirect output: %s\n", std::strerror(errno));
        _exit(127);
    }
    execvp(options.command[0], options.command);
    std::fprintf(stderr, "bench_measure: cannot run %s: %s\n", options.command[0], std::strerror(errno));
    _exit(127);
}

// The signals this program waits for instead of taking: the child's end, and the requests
// to stop, which must reach the child too since it has a process group of its own.
sigset_t WaitedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
    return set;
}

// The waited signals are blocked by the caller, so sigtimedwait can wait for the child with
// a deadline instead of polling.
RunResult RunOnce(const Options& options, const sigset_t& original) {
    RunResult result;
    const double start = Now();
    const pid_t pid = fork();
    if (pid < 0) {
        result.status = "spawn";
        return result;
    }
    if (pid == 0) StartChild(options, original);
    setpgid(pid, pid);

    const sigset_t waited = WaitedSignals();
    int status = 0;
    rusage usage{};
    bool timedOut = false;
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        int received = 0;
        if (options.timeout > 0) {
            const double left = start + options.timeout - Now();
            if (left <= 0) {
                kill(-pid, SIGKILL);
                wait4(pid, &status, 0, &usage);
                timedOut = true;
                break;
            }
            timespec wait{};
            wait.tv_sec = static_cast<time_t>(left);
            wait.tv_nsec = static_cast<long>((left - static_cast<double>(wait.tv_sec)) * 1e9);
            received = sigtimedwait(&waited, nullptr, &wait);
        } else {
            received = sigwaitinfo(&waited, nullptr);
        }
        if (received == SIGINT || received == SIGTERM || received == SIGHUP) {
            kill(-pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            _exit(128 + received);
        }
    }
    result.seconds = Now() - start;
    result.maxrssKib = usage.ru_maxrss;
    if (timedOut) result.status = "timeout";
    else if (WIFSIGNALED(status)) result.status = "signal:" + std::to_string(WTERMSIG(status));
    else if (WEXITSTATUS(status) != 0) result.status = "exit:" + std::to_string(WEXITSTATUS(status));
    else result.status = "ok";
    return result;
}

std::optional<double> ParseNumber(const char* text) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value >= 0)) return std::nullopt;
    return value;
}

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    int k = 1;
    for (; k < argc; ++k) {
        const std::string_view arg = argv[k];
        if (arg == "--") {
            ++k;
            break;
        }
        if (k + 1 >= argc) return std::nullopt;
        const char* value = argv[++k];
        if (arg == "--stdout") {
            options.stdoutPath = value;
            continue;
        }
        if (arg == "--stderr") {
            options.stderrPath = value;
            continue;
        }
        const auto number = ParseNumber(value);
        if (!number) return std::nullopt;
        if (arg == "--reps" && *number >= 1) options.reps = static_cast<int>(*number);
        else if (arg == "--timeout") options.timeout = *number;
        else if (arg == "--mem-limit") options.memLimit = static_cast<long long>(*number);
        else return std::nullopt;
    }
    if (k >= argc) return std::nullopt;
    options.command = argv + k;
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = ParseOptions(argc, argv);
    if (!options) {
        std::fputs("usage: bench_measure [--reps K] [--timeout SECONDS] [--mem-limit MIB] "
                   "[--stdout FILE] [--stderr FILE] -- COMMAND [ARGS...]\n",
                   stderr);
        return 2;
    }
    const sigset_t waited = WaitedSignals();
    sigset_t original;
    sigprocmask(SIG_BLOCK, &waited, &original);

    std::vector<double> times;
    long maxrss = 0;
    std::string status = "ok";
    for (int rep = 0; rep < options->reps; ++rep) {
        const RunResult run = RunOnce(*options, original);
        maxrss = std::max(maxrss, run.maxrssKib);
        if (run.status != "ok") {
            status = run.status;
            break;
        }
        times.push_back(run.seconds);
    }

    std::string line = "status=" + status + " runs=" + std::to_string(times.size());
    if (!times.empty()) {
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
        char fields[128];
        std::snprintf(fields, sizeof fields, " median=%.6f min=%.6f max=%.6f", median, sorted.front(), sorted.back());
        line += fields;
    }
    line += " maxrss_kib=" + std::to_string(maxrss) + " times=";
    for (size_t i = 0; i < times.size(); ++i) {
        char t[32];
        std::snprintf(t, sizeof t, "%s%.6f", i ? "," : "", times[i]);
        line += t;
    }
    std::puts(line.c_str());
    return status == "ok" ? 0 : 1;
}
