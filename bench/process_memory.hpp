#pragma once
// This process's resident memory as the kernel reports it, for the
// benchmarks that show memory beside time.
#include <malloc.h>
#include <sys/resource.h>

#include <fstream>
#include <string>

namespace morvinta::bench {

// The process's peak resident memory since it started.
inline double peak_rss_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A field of /proc/self/status in MiB ("VmRSS:", "VmHWM:"); 0 when absent.
inline double status_mib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
  }
  return 0;
}

// The kernel's high-water mark of resident memory, which reset_peak_rss()
// brings down to what is resident now.
inline double high_water_mib() { return status_mib("VmHWM:"); }

// The peak from here on: freed heap is handed back first, so that what the
// set-up used does not count, then Linux resets the high-water mark when
// "5" is written to clear_refs.
inline void reset_peak_rss() {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace morvinta::bench
