#pragma once
// The process-wide log: one line per event, filtered by level and target.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace morvinta::core::log {

enum class Level : int { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Off = 5 };

// One filter directive: a level for every target whose name begins with
// `target` (an empty target applies to all).
struct Directive {
  std::string target;
  Level level;
};

// A comma-separated list of directives ("warn,morvinta=debug"); the directive
// with the longest matching target decides, no match means not enabled.
class Filter {
 public:
  static std::optional<Filter> parse(std::string_view text);
  static Filter default_filter();  // "info"
  bool enabled(Level level, std::string_view target) const;

 private:
  std::vector<Directive> directives_;
};

// The environment variable that holds the filter.
inline constexpr const char* kFilterVariable = "MORVINTA_LOG";

using Field = std::pair<std::string, std::string>;

// "2026-01-02T03:04:05.123456Z  INFO morvinta: message key=value\n"
std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view target,
                        std::string_view message, const std::vector<Field>& fields = {});
const char* level_text(Level level);  // five characters, right-aligned

// Installs the filter and the writer. A null file means the standard output
// (with colour codes unless `no_color`). Takes ownership of `file`.
void install(Filter filter, std::FILE* file, bool no_color);

bool enabled(Level level, std::string_view target);
void event(Level level, std::string_view target, std::string_view message, const std::vector<Field>& fields = {});

inline void trace(std::string_view target, std::string_view message) { event(Level::Trace, target, message); }
inline void debug(std::string_view target, std::string_view message) { event(Level::Debug, target, message); }
inline void info(std::string_view target, std::string_view message) { event(Level::Info, target, message); }
inline void warn(std::string_view target, std::string_view message) { event(Level::Warn, target, message); }
inline void error(std::string_view target, std::string_view message) { event(Level::Error, target, message); }

// Formatted forms: the text is built only when the event passes the filter.
template <typename... Args>
void eventf(Level level, std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(level, target)) event(level, target, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void debugf(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  eventf(Level::Debug, target, f, std::forward<Args>(args)...);
}
template <typename... Args>
void infof(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  eventf(Level::Info, target, f, std::forward<Args>(args)...);
}
template <typename... Args>
void warnf(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  eventf(Level::Warn, target, f, std::forward<Args>(args)...);
}
template <typename... Args>
void errorf(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  eventf(Level::Error, target, f, std::forward<Args>(args)...);
}

}  // namespace morvinta::core::log
