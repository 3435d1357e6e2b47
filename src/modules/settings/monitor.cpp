/*
 * Gathers figures on the process, the machine, the database and the last backup into one JSON
 * object, reading Linux's /proc and /sys, the file system and the settings table. The small
 * readers answer an absent source with zero, "unknown" or an empty optional, so one gap does not
 * cost the rest of the answer. A CPU share needs two readings: the sampler keeps the previous one
 * under its mutex, and each status request asks it once. Requests that share a sampler therefore
 * also share its measuring interval.
 */
#include "modules/settings/monitor.hpp"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core/version.hpp"
#include "storage-sqlite/settings.hpp"

namespace morvinta::settings {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// The names are pasted into the SQL text unquoted, so an entry must be a plain table name. Their
// order is the order of `tables` in the answer.
constexpr std::array<const char*, 14> kCountedTables = {
    "transactions", "transaction_lines", "ledger_accounts", "relations",          "journals",
    "vat_codes",    "documents",         "mailbox_messages", "audit_log",         "users",
    "user_invites", "approval_rules",    "approval_requests", "transaction_questions"};

// Fields of /proc/self/stat after the command name: utime and stime (clock
// ticks), vsize (bytes), rss (pages).
struct ProcessFigures {
  // User and system time added together, counted since the process started.
  double cpu_seconds = 0;
  std::uint64_t vsz = 0;
  std::uint64_t rss = 0;
};

std::optional<ProcessFigures> read_process() {
  std::ifstream in("/proc/self/stat");
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  // The command name stands in parentheses and may itself hold blanks or ")". Cutting at the last
  // ")" keeps such a name from shifting the fields behind it.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> f;
  for (std::string x; fields >> x;) f.push_back(x);
  // After the name: state is field 3, utime 14, stime 15, vsize 23, rss 24.
  if (f.size() < 22) return std::nullopt;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  ProcessFigures out;
  // At 100 ticks a second, a utime of 250 and an stime of 50 make 3.0 seconds.
  out.cpu_seconds = (std::stod(f[11]) + std::stod(f[12])) / ticks;
  out.vsz = std::stoull(f[20]);
  out.rss = std::stoull(f[21]) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  return out;
}

std::uint64_t meminfo_bytes(const std::string& key) {
  std::ifstream in("/proc/meminfo");
  for (std::string line; std::getline(in, line);) {
    // The colon belongs to the comparison, so a key that is only the beginning of a longer name
    // does not match.
    if (line.rfind(key + ":", 0) == 0) {
      std::istringstream rest(line.substr(key.size() + 1));
      std::uint64_t kib = 0;
      rest >> kib;
      // The file counts in units of 1024 bytes: "MemTotal: 2048 kB" returns 2097152.
      return kib * 1024;
    }
  }
  return 0;
}

// Counts distinct pairs of package and core id. Two hardware threads of one core report the same
// pair, so 8 logical CPUs on 4 cores give 4. The package belongs in the pair because core ids
// repeat from one package to the next.
std::uint64_t physical_cores() {
  std::set<std::pair<std::string, std::string>> cores;
  std::error_code ec;
  for (fs::directory_iterator it("/sys/devices/system/cpu", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Keeps "cpu0" or "cpu12" and skips neighbours such as "cpufreq", which have no digit after
    // "cpu".
    if (name.rfind("cpu", 0) != 0 || name.size() < 4 || !std::isdigit(static_cast<unsigned char>(name[3]))) continue;
    std::ifstream core(it->path() / "topology/core_id"), package(it->path() / "topology/physical_package_id");
    std::string c, p;
    // A CPU whose topology files cannot be read is not counted, so the result is 0 when none can.
    if (std::getline(core, c) && std::getline(package, p)) cores.emplace(p, c);
  }
  return cores.size();
}

std::string os_name() {
  std::ifstream in("/etc/os-release");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("PRETTY_NAME=", 0) == 0) {
      // 12 is the length of "PRETTY_NAME=". The quotes come off only as a pair, and an empty name
      // reads as "unknown".
      std::string value = line.substr(12);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return value.empty() ? "unknown" : value;
    }
  }
  return "unknown";
}

std::uint64_t size_or_zero(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// The digits are checked first because std::stoll alone would accept "12abc" as 12; here that
// gives 0. "-5" gives -5, a lone "-" gives 0, and a number too large for the type throws inside
// and gives 0 as well.
std::int64_t signed_or_zero(const std::string& text) {
  std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (i == text.size()) return 0;
  for (std::size_t j = i; j < text.size(); ++j) {
    if (text[j] < '0' || text[j] > '9') return 0;
  }
  try {
    return std::stoll(text);
  } catch (const std::exception&) {
    return 0;
  }
}

Json text_or_null(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

}  // namespace

double CpuSampler::percent_since_last() {
  const auto figures = read_process();
  // A failed reading leaves the stored one untouched, so the next share covers the longer span.
  if (!figures) return 0;
  const auto wall = std::chrono::steady_clock::now();
  std::lock_guard guard(mutex_);
  double percent = 0;
  if (has_last_) {
    const double elapsed = std::chrono::duration<double>(wall - last_wall_).count();
    // Going from 3.0 to 4.5 CPU seconds within 3 seconds gives 50. Several busy threads can pass
    // 100, as the share is not divided by the number of cores. Both readings are taken before the
    // lock, so of two calls at once the later holder may bring the older time; the test then
    // leaves the share at 0.
    if (elapsed > 0) percent = (figures->cpu_seconds - last_cpu_seconds_) / elapsed * 100.0;
  }
  has_last_ = true;
  last_wall_ = wall;
  last_cpu_seconds_ = figures->cpu_seconds;
  return percent;
}

Json collect_monitor_status(storage::Pool& pool, CpuSampler& cpu, core::Timestamp started_at) {
  Json process;
  process["pid"] = static_cast<std::int64_t>(getpid());
  const auto figures = read_process();
  process["rss_bytes"] = figures ? figures->rss : 0;
  process["vsz_bytes"] = figures ? figures->vsz : 0;
  const double percent = cpu.percent_since_last();
  // JSON has no way to write infinity or NaN, so such a share becomes null.
  process["cpu_pct"] = std::isfinite(percent) ? Json(percent) : Json(nullptr);

  Json system;
  system["total_ram_bytes"] = meminfo_bytes("MemTotal");
  system["available_ram_bytes"] = meminfo_bytes("MemAvailable");
  system["cpu_cores"] = physical_cores();
  system["os"] = os_name();

  const fs::path path = storage::database_file_path(pool.url());
  Json database;
  database["path"] = path.string();
  // SQLite keeps its write-ahead log and shared-memory index beside the database under these
  // endings. They may be absent, which counts as 0 bytes.
  const auto db = size_or_zero(path), wal = size_or_zero(path.string() + "-wal"),
             shm = size_or_zero(path.string() + "-shm");
  database["db_bytes"] = db;
  database["wal_bytes"] = wal;
  database["shm_bytes"] = shm;
  database["total_bytes"] = db + wal + shm;
  std::error_code ec;
  const auto written = fs::last_write_time(path, ec);
  database["modified"] =
      ec ? Json(nullptr)
         : Json(core::format_rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(
               std::chrono::file_clock::to_sys(written))));
  Json tables = Json::array();
  try {
    // One connection serves the whole count and is given back at the end of this block, before the
    // settings below are read through the pool.
    auto lease = pool.acquire();
    for (const char* table : kCountedTables) {
      std::int64_t rows = 0;
      // The inner try confines a failure to its own table: one that cannot be counted shows 0 and
      // the loop goes on.
      try {
        // Table names come from the fixed list above, never from a request.
        rows = lease->execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt64();
      } catch (const std::exception&) {
        rows = 0;
      }
      tables.push_back(Json{{"table", table}, {"rows", rows}});
    }
  } catch (const std::exception&) {
    // Without a connection the answer keeps its shape, with each table listed at 0 rows.
    for (const char* table : kCountedTables) tables.push_back(Json{{"table", table}, {"rows", 0}});
  }
  database["tables"] = std::move(tables);

  const auto now = core::now();
  const auto uptime = std::chrono::duration_cast<std::chrono::seconds>(now - started_at).count();

  Json backup;
  // These figures are kept as text settings of "default". The "monitor." beginning makes them
  // reserved keys, so save_setting refuses to overwrite them.
  backup["last_at"] = text_or_null(storage::get_setting(pool, "default", "monitor.last_backup_at", ""));
  backup["last_bytes"] = signed_or_zero(storage::get_setting(pool, "default", "monitor.last_backup_bytes", "0"));
  backup["last_duration_ms"] =
      signed_or_zero(storage::get_setting(pool, "default", "monitor.last_backup_duration_ms", "0"));
  backup["last_status"] = text_or_null(storage::get_setting(pool, "default", "monitor.last_backup_status", ""));
  backup["last_encrypted"] = storage::get_setting(pool, "default", "monitor.last_backup_encrypted", "false") == "true";

  Json out;
  out["process"] = std::move(process);
  out["system"] = std::move(system);
  out["database"] = std::move(database);
  // A clock set back after the start makes the difference negative; it is then shown as 0.
  out["uptime_seconds"] = uptime > 0 ? uptime : 0;
  out["version"] = core::kProgramVersion;
  out["backup"] = std::move(backup);
  out["timestamp"] = core::format_rfc3339_utc(now);
  return out;
}

}  // namespace morvinta::settings
