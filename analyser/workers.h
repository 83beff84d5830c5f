// How many workers a run of `cliques` uses: the processors the process may run on, unless
// the environment variable CLIQUES_THREADS says otherwise. The report never depends on it.
#pragma once

#include <optional>
#include <string_view>

namespace cliques {

inline constexpr int kMostWorkers = 1024;

// The value of CLIQUES_THREADS: `nullopt` if it is set to anything but a whole number from
// 1 to kMostWorkers (decimal digits only); 0 if it is unset or empty (the default applies).
std::optional<int> ParseWorkerSetting(const char* value);

// The processors this process may use: its affinity mask, cut to a cgroup CPU quota where
// one is set (rounded up). At least 1.
int AvailableProcessors();

// The worker count for a run: the setting if one is given, else AvailableProcessors().
int WorkerCount(int setting);

}  // namespace cliques
