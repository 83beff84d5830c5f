#include "workers.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace cliques {
namespace {

// A cgroup CPU quota as processors, rounded up; 0 where none is set or none can be read.
// cgroup v2 keeps "quota period" (or "max period") in cpu.max, v1 two files of their own.
int QuotaProcessors() {
  long quota = -1;
  long period = 0;
  if (std::FILE* f = std::fopen("/sys/fs/cgroup/cpu.max", "r")) {
    char first[32] = {};
    if (std::fscanf(f, "%31s %ld", first, &period) == 2 && std::strcmp(first, "max") != 0) {
      quota = std::strtol(first, nullptr, 10);
    }
    std::fclose(f);
  } else if (std::FILE* q = std::fopen("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "r")) {
    if (std::fscanf(q, "%ld", &quota) != 1) quota = -1;
    std::fclose(q);
    if (std::FILE* p = std::fopen("/sys/fs/cgroup/cpu/cpu.cfs_period_us", "r")) {
      if (std::fscanf(p, "%ld", &period) != 1) period = 0;
      std::fclose(p);
    }
  }
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<int>(std::min<long>((quota + period - 1) / period, kMostWorkers));
}

}  // namespace

std::optional<int> ParseWorkerSetting(const char* value) {
  if (value == nullptr || *value == '\0') return 0;
  long count = 0;
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    count = count * 10 + (*c - '0');
    if (count > kMostWorkers) return std::nullopt;
  }
  if (count < 1) return std::nullopt;
  return static_cast<int>(count);
}

int AvailableProcessors() {
  int count = 1;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) count = std::max(1, CPU_COUNT(&set));
  if (const int quota = QuotaProcessors(); quota > 0) count = std::min(count, quota);
  return std::min(count, kMostWorkers);
}

int WorkerCount(int setting) { return setting > 0 ? setting : AvailableProcessors(); }

}  // namespace cliques
