// Many uploads at once: signed-in multipart uploads of 256 to 512 kB (well
// within the route's limit) to POST /api/v1/documents/, all begun together
// on a real server, each holding a file no document type matches, so that
// every answer should be the handler's own 400. Per batch: how each was
// answered (400, 503, anything else, closed with no answer), the time the
// batch took, and the server's peak resident memory during it.
// MORVINTA_BINARY picks the server (to set another build's beside this
// one); MORVINTA_BENCH_UPLOADS the uploads of a batch (default 1,000),
// MORVINTA_BENCH_ROUNDS the batches (default 3), MORVINTA_BENCH_SERVER_CPUS
// the CPUs the server's threads are kept to (e.g. "3" for one core; all
// when unset). The server's descriptor limit is 20,000.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "raw_http.hpp"
#include "server_process.hpp"

namespace {

using namespace morvinta;
using namespace morvinta::bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int setting(const char* name, int fallback) {
  const char* given = std::getenv(name);
  return given != nullptr && std::atoi(given) > 0 ? std::atoi(given) : fallback;
}

// Keeps every thread of the server to the CPUs listed ("3", "2,3" or "2-5").
void keep_server_to(pid_t pid, const char* cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::stringstream list(cpus);
  std::string item;
  while (std::getline(list, item, ',')) {
    const auto dash = item.find('-');
    const int first = std::stoi(item.substr(0, dash));
    const int last = dash == std::string::npos ? first : std::stoi(item.substr(dash + 1));
    for (int cpu = first; cpu <= last; ++cpu) CPU_SET(cpu, &set);
  }
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    const pid_t tid = std::stoi(task.path().filename().string());
    if (sched_setaffinity(tid, sizeof set, &set) != 0) std::fprintf(stderr, "cannot pin thread %d\n", tid);
  }
}

// A multipart upload of about `bytes` whose file is of no type a document
// may be.
std::string junk_upload(std::size_t bytes) {
  std::string body =
      "--flood-boundary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"junk.bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n";
  const std::string line = "junk that is no receipt, invoice or picture of one 0123456789\n";
  while (body.size() < bytes) body += line;
  body += "\r\n--flood-boundary--\r\n";
  return body;
}

void batch(const ServerProcess& server, const std::string& session, int count) {
  // Sizes from 256 to 512 kB, spread evenly over the batch.
  std::vector<std::string> requests;
  for (int i = 0; i < count; ++i) {
    const std::size_t bytes = 256 * 1024 + (256 * 1024) * static_cast<std::size_t>(i) / std::max(1, count - 1);
    const std::string body = junk_upload(bytes);
    requests.push_back("POST /api/v1/documents/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\nX-Session-Id: " +
                       session + "\r\nContent-Type: multipart/form-data; boundary=flood-boundary\r\n"
                       "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  server.reset_peak_rss();
  std::mutex mutex;
  std::map<std::string, int> outcomes;
  std::barrier ready(count);
  std::vector<std::thread> uploads;
  uploads.reserve(static_cast<std::size_t>(count));
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    uploads.emplace_back([&, i] {
      RawClient client(server.port(), {}, 120);
      ready.arrive_and_wait();  // every connection made before any sends
      std::string outcome;
      if (!client.open()) {
        outcome = "not connected";
      } else if (!client.send(requests[static_cast<std::size_t>(i)])) {
        outcome = client.read_reply() == Outcome::Answered ? std::to_string(client.status) + " before all was sent"
                                                            : "cut off while sending";
      } else if (client.read_reply() != Outcome::Answered) {
        outcome = "closed without an answer";
      } else {
        outcome = std::to_string(client.status);
      }
      std::lock_guard lock(mutex);
      ++outcomes[outcome];
    });
  }
  for (auto& t : uploads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::string text;
  for (const auto& [outcome, n] : outcomes) text += fmt::format("{}{} {}", text.empty() ? "" : ", ", n, outcome);
  std::printf("%d uploads of 256-512 kB at once: %s; %.1f s; server peak %lld MB\n", count, text.c_str(), seconds,
              static_cast<long long>(server.peak_rss_kib() / 1024));
  std::fflush(stdout);
}

}  // namespace

int main(int, char** argv) {
  const int count = setting("MORVINTA_BENCH_UPLOADS", 1000);
  const int rounds = setting("MORVINTA_BENCH_ROUNDS", 3);
  const fs::path dir = make_temp_dir("morvinta-upload-flood");
  const fs::path db = dir / "morvinta.db";
  const auto binary = server_binary(argv[0]);
  ServerProcess server(binary, dir, db, {}, 20000);
  if (const char* cpus = std::getenv("MORVINTA_BENCH_SERVER_CPUS")) keep_server_to(server.pid(), cpus);
  const auto session = add_admin_session(db);
  std::printf("server %s, resident %lld MB before\n", binary.c_str(),
              static_cast<long long>(server.rss_kib() / 1024));
  for (int round = 0; round < rounds; ++round) batch(server, session, count);
  server.stop();
  remove_unless_kept(dir, db);
  return 0;
}
