#pragma once
// The real server as a child process on a database of the benchmark's
// choosing, with a signed-in administrator made directly in the database;
// wrk and curl as child processes (argument vectors, never a shell).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "core/child_process.hpp"

extern char** environ;

namespace morvinta::bench {

namespace fs = std::filesystem;

// The server binary of this build: MORVINTA_BINARY, else beside the bench
// folder of the build tree.
inline fs::path server_binary(const char* argv0) {
  if (const char* given = std::getenv("MORVINTA_BINARY")) return given;
  return fs::absolute(fs::path(argv0)).parent_path().parent_path() / "src" / "server" / "morvinta";
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A new private folder "<stem>-XXXXXX" in the system's temporary folder, for
// a benchmark's database and server. Throws when it cannot be made.
inline std::filesystem::path make_temp_dir(const std::string& stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Removes a benchmark's temporary folder; with MORVINTA_BENCH_KEEP set it
// stays, and `kept` (the folder or the database in it) is named instead.
inline void remove_unless_kept(const fs::path& dir, const fs::path& kept) {
  if (std::getenv("MORVINTA_BENCH_KEEP") != nullptr) {
    std::printf("kept: %s\n", kept.c_str());
    return;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

class ServerProcess {
 public:
  // `extra_env`: further NAME=value entries for the server's environment;
  // `descriptor_limit`: the server's soft and hard descriptor limit (through
  // prlimit), so that it cannot raise it.
  ServerProcess(const fs::path& binary, const fs::path& dir, const fs::path& db,
                const std::vector<std::string>& extra_env = {}, unsigned long descriptor_limit = 0)
      : dir_(dir) {
    fs::create_directories(dir / "static");
    std::ofstream(dir / "static" / "index.html") << "<!doctype html><title>Morvinta</title><p>" << std::string(512, 'x')
                                                 << "</p>\n";
    const std::vector<std::string> env{"DATABASE_URL=sqlite:" + db.string(), "PORT=0", "MORVINTA_BIND=127.0.0.1",
                                       "STATIC_DIR=" + (dir / "static").string(),
                                       "DOCS_DIR=" + (dir / "docs").string(),
                                       std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "")};
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    for (const auto& e : extra_env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::string program = binary.string();
    std::string limit_arg = "--nofile=" + std::to_string(descriptor_limit) + ":" + std::to_string(descriptor_limit);
    std::string prlimit = "/usr/bin/prlimit";
    std::vector<char*> argv{program.data(), nullptr};
    if (descriptor_limit != 0) argv = {prlimit.data(), limit_arg.data(), program.data(), nullptr};
    std::error_code ec;
    fs::remove(dir / "morvinta.log", ec);  // "listening" must come from this process
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string cwd = dir.string();  // the log goes beside the database
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    started_ = std::chrono::steady_clock::now();
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    static const std::regex listening(R"(Server listening on http://[^\s]*:(\d+))");
    for (;;) {
      std::smatch m;
      const std::string log = read_text(dir / "morvinta.log");
      if (std::regex_search(log, m, listening)) {
        port_ = static_cast<std::uint16_t>(std::stoi(m[1].str()));
        ready_ = std::chrono::steady_clock::now();
        break;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) throw std::runtime_error("server ended at start-up:\n" + log);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ~ServerProcess() {
    if (!stopped_) stop();
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Seconds from the process start to the line that says it listens.
  double start_seconds() const { return std::chrono::duration<double>(ready_ - started_).count(); }
  // Resident memory now / at its peak, in KiB.
  std::int64_t rss_kib() const { return status_field("VmRSS:"); }
  std::int64_t peak_rss_kib() const { return status_field("VmHWM:"); }
  pid_t pid() const { return pid_; }
  // What the scheduler counts of the server, all its threads together:
  // nanoseconds run on a CPU (exact, and blind to the time it waited),
  // nanoseconds waited for one while ready to run, and the turns it got
  // (each wake-up of a thread is one; beside busy cores each waits).
  struct Scheduled {
    double run_ns = 0, queued_ns = 0, turns = 0;
  };
  Scheduled scheduled() const {
    Scheduled total;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid_) / "task", ec)) {
      std::ifstream in(task.path() / "schedstat");
      double run = 0, queued = 0, turns = 0;
      if (in >> run >> queued >> turns) {
        total.run_ns += run;
        total.queued_ns += queued;
        total.turns += turns;
      }
    }
    return total;
  }
  double cpu_ns() const { return scheduled().run_ns; }
  // SIGTERM, then waits for the process to end; its wait status.
  int stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    stopped_ = true;
    return status;
  }
  // Waits for the end of a process already told to stop; its wait status.
  int wait_for_end() {
    int status = 0;
    waitpid(pid_, &status, 0);
    stopped_ = true;
    return status;
  }
  std::uint16_t port() const { return port_; }
  // Brings the peak down to what is resident now, so that the next peak is
  // that of what runs from here on.
  void reset_peak_rss() const { std::ofstream("/proc/" + std::to_string(pid_) + "/clear_refs") << "5"; }

 private:
  std::int64_t status_field(const std::string& name) const {
    std::istringstream in(read_text("/proc/" + std::to_string(pid_) + "/status"));
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind(name, 0) == 0) return std::stoll(line.substr(name.size()));
    }
    return 0;
  }
  fs::path dir_;
  pid_t pid_ = 0;
  std::uint16_t port_ = 0;
  bool stopped_ = false;
  std::chrono::steady_clock::time_point started_, ready_;
};

// An active administrator of company "default" with a live session; returns
// the session id. `db` is the server's database, already migrated.
inline std::string add_admin_session(const fs::path& db_path) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
  db.setBusyTimeout(10000);
  db.exec(
      "INSERT OR IGNORE INTO users (id, username, password_hash, display_name, role, active) "
      "VALUES ('bench-admin', 'bench-admin', 'not-a-hash', 'Bench', 'Admin', 1);"
      "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) "
      "SELECT company_id, 'bench-admin', id FROM groups WHERE company_id = 'default' AND name = 'Admin';"
      "INSERT OR REPLACE INTO sessions (id, user_id, expires_at, verified) "
      "VALUES ('bench-session', 'bench-admin', '2999-01-01T00:00:00Z', 1);"
      "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
      "VALUES ('default', 'MEMO', 'Memoriaal', 'Memorial');"
      "INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) "
      "VALUES ('default', '4000', 'Kosten', 'ProfitLoss'), ('default', '1100', 'Bank', 'Balance'), "
      "('default', '8000', 'Omzet', 'ProfitLoss');");
  return "bench-session";
}

// What one wrk run reports: requests answered (within the run), those
// answered with another status than 2xx or 3xx, and the rate.
struct WrkReport {
  std::int64_t requests = 0;
  std::int64_t non_2xx = 0;
  double rate = 0;  // requests per second
  std::string text;  // wrk's own report
};

// wrk for `seconds` with `connections` connections.
// `script` (Lua) sets the method, body and headers where a GET will not do.
inline WrkReport wrk_run(const std::string& url, int connections, int seconds, const std::string& session,
                         const std::optional<fs::path>& script = std::nullopt) {
  std::vector<std::string> argv{"wrk", "-t", std::to_string(std::min(connections, 4)), "-c",
                                std::to_string(connections), "-d", std::to_string(seconds) + "s"};
  if (!session.empty()) {
    argv.push_back("-H");
    argv.push_back("x-session-id: " + session);
  }
  if (script) {
    argv.push_back("-s");
    argv.push_back(script->string());
  }
  argv.push_back(url);
  const auto result = core::run_program(argv, std::chrono::seconds(seconds + 60));
  static const std::regex requests(R"((\d+) requests in )");
  static const std::regex rate(R"(Requests/sec:\s+([0-9.]+))");
  static const std::regex non2xx(R"(Non-2xx or 3xx responses:\s+(\d+))");
  WrkReport report;
  report.text = result.out;
  std::smatch m;
  if (!std::regex_search(result.out, m, rate)) throw std::runtime_error("wrk said: " + result.out + result.err);
  report.rate = std::stod(m[1].str());
  if (std::regex_search(result.out, m, requests)) report.requests = std::stoll(m[1].str());
  if (std::regex_search(result.out, m, non2xx)) report.non_2xx = std::stoll(m[1].str());
  return report;
}

// wrk_run's rate; throws when any request was refused.
inline double wrk_rate(const std::string& url, int connections, int seconds, const std::string& session,
                       const std::optional<fs::path>& script = std::nullopt) {
  const auto report = wrk_run(url, connections, seconds, session, script);
  if (report.non_2xx > 0) {
    throw std::runtime_error("refused requests under load:\n" + report.text);
  }
  return report.rate;
}

// A wrk script that sends `method` with a JSON body.
inline fs::path wrk_script(const fs::path& dir, const std::string& name, const std::string& method,
                           const std::string& json, const std::string& session) {
  const auto path = dir / (name + ".lua");
  std::string quoted;
  for (const char c : json) quoted += c == '\\' || c == '"' ? std::string("\\") + c : std::string(1, c);
  std::ofstream(path) << "wrk.method = \"" << method << "\"\nwrk.body = \"" << quoted
                      << "\"\nwrk.headers[\"Content-Type\"] = \"application/json\"\n"
                      << "wrk.headers[\"x-session-id\"] = \"" << session << "\"\n";
  return path;
}

// One request through curl; the seconds it took and the status.
inline std::pair<double, int> timed_request(const std::string& url, const std::string& session,
                                            const std::string& method = "GET", const std::string& json = {}) {
  std::vector<std::string> argv{"curl", "-s", "-o", "/dev/null", "-w", "%{http_code} %{time_total}", "-X", method,
                                "-H", "x-session-id: " + session};
  std::string body_file;
  if (!json.empty()) {
    // A large body goes through a file: one argument holds at most 128 KiB.
    body_file = (fs::temp_directory_path() / "morvinta-bench-body-XXXXXX").string();
    const int fd = ::mkstemp(body_file.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    std::ofstream(body_file) << json;
    argv.insert(argv.end(), {"-H", "Content-Type: application/json", "--data-binary", "@" + body_file});
  }
  argv.push_back(url);
  const auto result = core::run_program(argv, std::chrono::seconds(300));
  if (!body_file.empty()) fs::remove(body_file);
  std::istringstream in(result.out);
  int status = 0;
  double seconds = 0;
  in >> status >> seconds;
  return {seconds, status};
}

// Seconds per run: the median of `runs`.
inline double median_seconds(int runs, const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// curl's own request time of `runs` GET requests, the median: the time of
// starting curl itself stays out. A request not answered 200 throws.
inline double median_request_seconds(int runs, const std::string& url, const std::string& session) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto [seconds, status] = timed_request(url, session);
    if (status != 200) throw std::runtime_error(url + " answered " + std::to_string(status));
    times.push_back(seconds);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace morvinta::bench
