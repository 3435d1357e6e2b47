/*
 * Turns events into single text lines and writes them to one shared stream. event() asks the
 * filter, formats the line and only then takes the mutex, under which it colours, writes and
 * flushes, so lines from several threads do not mix. The Logger holds the filter, the stream and
 * the colour flag, and install() replaces all three together. Filter::parse turns text into
 * directives, which enabled() searches for each event.
 */
#include "core/log.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

namespace morvinta::core::log {

namespace {

std::string trim_ascii(std::string_view s) {
  const auto* ws = " \t\r\n";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

std::optional<Level> parse_level(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "trace") return Level::Trace;
  if (lower == "debug") return Level::Debug;
  if (lower == "info") return Level::Info;
  if (lower == "warn") return Level::Warn;
  if (lower == "error") return Level::Error;
  if (lower == "off") return Level::Off;
  return std::nullopt;
}

struct Logger {
  std::mutex mutex;
  Filter filter = Filter::default_filter();
  std::FILE* file = nullptr;  // null: standard output
  bool color = false;
};

Logger& logger() {
  // Built on first use, so events before install() go to standard output at Info and above,
  // without colour.
  static Logger instance;
  return instance;
}

const char* color_of(Level level) {
  switch (level) {
    case Level::Trace: return "\x1b[35m";
    case Level::Debug: return "\x1b[34m";
    case Level::Info: return "\x1b[32m";
    case Level::Warn: return "\x1b[33m";
    default: return "\x1b[31m";
  }
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view text) {
  Filter f;
  std::size_t start = 0;
  // Empty pieces are skipped, so "warn," equals "warn"; one bad piece rejects the whole text.
  while (start <= text.size()) {
    auto end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string piece = trim_ascii(text.substr(start, end - start));
    start = end + 1;
    if (!piece.empty()) {
      const auto eq = piece.find('=');
      if (eq == std::string::npos) {
        auto level = parse_level(piece);
        if (!level) return std::nullopt;
        f.directives_.push_back({"", *level});
      } else {
        std::string target = trim_ascii(std::string_view(piece).substr(0, eq));
        auto level = parse_level(trim_ascii(std::string_view(piece).substr(eq + 1)));
        if (target.empty() || !level) return std::nullopt;
        f.directives_.push_back({std::move(target), *level});
      }
    }
    if (end == text.size()) break;
  }
  // A filter without directives would silence everything, so blank text gives no filter at all.
  if (f.directives_.empty()) return std::nullopt;
  return f;
}

Filter Filter::default_filter() {
  Filter f;
  f.directives_.push_back({"", Level::Info});
  return f;
}

bool Filter::enabled(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const auto& d : directives_) {
    // A plain prefix test on characters: "core" matches "core::log" and also "corelib".
    if (target.substr(0, d.target.size()) != d.target) continue;
    // With >= the later of two equally long targets wins: "info,debug" ends at Debug. With
    // "warn,core=debug" the target "core::log" matches both, length 4 beats 0, and Debug decides.
    if (best == nullptr || d.target.size() >= best->target.size()) best = &d;
  }
  // Off needs its own test, as an event of level Off would otherwise pass with 5 >= 5.
  if (best == nullptr || best->level == Level::Off) return false;
  return static_cast<int>(level) >= static_cast<int>(best->level);
}

// event() colours exactly five characters, so every text here must keep that width.
const char* level_text(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return " INFO";
    case Level::Warn: return " WARN";
    case Level::Error: return "ERROR";
    case Level::Off: return "  OFF";
  }
  return "ERROR";
}

std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view target,
                        std::string_view message, const std::vector<Field>& fields) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(when.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(micros / 1000000);
  long frac = static_cast<long>(micros % 1000000);
  // Division rounds towards zero, so times before 1970 need a borrow: -1 microsecond gives second
  // 0 and fraction -1, corrected to second -1 and 999999.
  if (frac < 0) {
    frac += 1000000;
    --secs;
  }
  std::tm tm{};
  std::string stamp;
  if (gmtime_r(&secs, &tm) != nullptr) {
    stamp = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                        tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
  } else {
    stamp = "<unknown time>";
  }
  std::string line = fmt::format("{} {} {}: {}", stamp, level_text(level), target, message);
  for (const auto& [name, value] : fields) line += fmt::format(" {}={}", name, value);
  line += '\n';
  return line;
}

void install(Filter filter, std::FILE* file, bool no_color) {
  auto& l = logger();
  std::lock_guard lock(l.mutex);
  // Installing the same stream again must not close it, as it stays in use.
  if (l.file != nullptr && l.file != file) std::fclose(l.file);
  l.filter = std::move(filter);
  l.file = file;
  l.color = file == nullptr && !no_color;
}

bool enabled(Level level, std::string_view target) {
  // The filter is replaced only by install(), which runs once at start-up
  // before other threads log.
  return logger().filter.enabled(level, target);
}

void event(Level level, std::string_view target, std::string_view message, const std::vector<Field>& fields) {
  if (!enabled(level, target)) return;
  auto line = format_line(std::chrono::system_clock::now(), level, target, message, fields);
  auto& l = logger();
  std::lock_guard lock(l.mutex);
  std::FILE* out = l.file != nullptr ? l.file : stdout;
  if (l.color) {
    // Colour only the level, as a terminal reader expects.
    const auto pos = line.find(' ');
    if (pos != std::string::npos) {
      // The later position goes first, since inserting at pos + 1 would shift it. With a
      // 27-character stamp the level fills positions 28 to 32 and the reset goes in at 33.
      line.insert(pos + 1 + 5, "\x1b[0m");
      line.insert(pos + 1, color_of(level));
    }
  }
  // Flushed per event, so a line does not wait in the buffer and get lost if the process dies.
  if (std::fwrite(line.data(), 1, line.size(), out) != line.size() || std::fflush(out) != 0) {
    std::fprintf(stderr, "morvinta: failed to write log event: %s\n", std::strerror(errno));
  }
}

}  // namespace morvinta::core::log
