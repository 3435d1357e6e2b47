// SIGTERM with requests on their way, through the real server: 280 clients
// at the moment of the signal, each counted by how its exchange ended
// (answered, with which status and whether it said "Connection: close";
// closed in order without an answer; reset):
//  - bookings (POST /api/v1/journals/book?force=true) with half their body
//    sent, the rest 50 ms after the signal (and, in a second round, 500 ms);
//  - an upload of 72 MB (POST /api/v1/xaf/peek, spooled) with a third sent,
//    the rest after the signal;
//  - kept-alive connections that send GET /api/v1/auth/me right after it;
//  - kept-alive connections that send nothing more.
// MORVINTA_BINARY picks the server binary (a build from before a change
// gives the figures to compare). Numbers, not a gate.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "booking_requests.hpp"
#include "raw_http.hpp"
#include "server_process.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;
using bench::Outcome;
using bench::RawClient;

constexpr int kBookings = 100;
constexpr int kUploads = 1;
constexpr std::size_t kUploadBytes = 72u << 20;
constexpr int kKeptSending = 100;
constexpr int kKeptIdle = 79;

struct Tally {
  std::map<std::string, int> counts;
  void add(RawClient& c, Outcome o) {
    std::string what = bench::outcome_name(o);
    if (o == Outcome::Answered) {
      what = std::to_string(c.status) + (c.connection_close ? " + Connection: close" : "");
    } else if (o == Outcome::NoAnswer && c.was_reset()) {
      what = bench::outcome_name(Outcome::Reset);
    }
    ++counts[what];
  }
  void print(const char* name, int of) const {
    std::printf("%-44s", (std::string(name) + " (" + std::to_string(of) + ")").c_str());
    for (const auto& [what, n] : counts) std::printf("  %s: %d", what.c_str(), n);
    std::printf("\n");
  }
};

std::string get_me(const std::string& session) {
  return "GET /api/v1/auth/me HTTP/1.1\r\nHost: x\r\nx-session-id: " + session + "\r\n\r\n";
}

void one_stop(const fs::path& binary, int rest_after_ms) {
  const fs::path dir = bench::make_temp_dir("morvinta-stop");
  const fs::path db = dir / "morvinta.db";
  {
    bench::ServerProcess server(binary, dir, db);
    const auto session = bench::add_admin_session(db);
    const auto port = server.port();

    const std::string booking = bench::booking_body("2025-05-05", "12.50", "Stop bench").dump();
    const std::string booking_head = "POST /api/v1/journals/book?force=true HTTP/1.1\r\nHost: x\r\nx-session-id: " +
                                     session + "\r\nContent-Type: application/json\r\nContent-Length: " +
                                     std::to_string(booking.size()) + "\r\n\r\n";
    const std::string boundary = "morvinta-bench-boundary";
    const std::string part_head = "--" + boundary +
                                  "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.xaf\"\r\n"
                                  "Content-Type: application/xml\r\n\r\n";
    const std::string part_end = "\r\n--" + boundary + "--\r\n";
    const std::string filler(kUploadBytes, 'x');
    const std::string upload_head = "POST /api/v1/xaf/peek?company_id=default HTTP/1.1\r\nHost: x\r\nx-session-id: " +
                                    session + "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                                    "\r\nContent-Length: " +
                                    std::to_string(part_head.size() + filler.size() + part_end.size()) + "\r\n\r\n";

    std::vector<std::unique_ptr<RawClient>> bookings, uploads, sending, idle;
    // The kept-alive ones first: the half-sent requests must be fresh at the
    // signal, or the server drops them for falling behind.
    for (int i = 0; i < kKeptSending + kKeptIdle; ++i) {
      auto c = std::make_unique<RawClient>(port);
      c->send(get_me(session));
      c->read_reply();
      (i < kKeptSending ? sending : idle).push_back(std::move(c));
    }
    for (int i = 0; i < kBookings; ++i) {
      bookings.push_back(std::make_unique<RawClient>(port));
      bookings.back()->send(booking_head + booking.substr(0, booking.size() / 2));
    }
    for (int i = 0; i < kUploads; ++i) {
      uploads.push_back(std::make_unique<RawClient>(port, "", 60));
      uploads.back()->send(upload_head + part_head + filler.substr(0, filler.size() / 3));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const auto signalled = std::chrono::steady_clock::now();
    ::kill(server.pid(), SIGTERM);
    for (auto& c : sending) c->send(get_me(session));
    std::this_thread::sleep_for(std::chrono::milliseconds(rest_after_ms));
    for (auto& c : bookings) c->send(booking.substr(booking.size() / 2));
    std::vector<std::thread> senders;
    for (auto& c : uploads) {
      senders.emplace_back([&, client = c.get()] {
        client->send(std::string_view(filler).substr(filler.size() / 3));
        client->send(part_end);
      });
    }
    for (auto& t : senders) t.join();

    Tally booked, uploaded, sent, idled;
    for (auto& c : bookings) booked.add(*c, c->read_reply());
    for (auto& c : uploads) uploaded.add(*c, c->read_reply());
    for (auto& c : sending) sent.add(*c, c->read_reply());
    for (auto& c : idle) idled.add(*c, c->end(std::chrono::seconds(15)));
    const int status = server.wait_for_end();
    const double stop_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();

    std::printf("\nSIGTERM with %d clients on their way; how each exchange ended\n\n",
                kBookings + kUploads + kKeptSending + kKeptIdle);
    booked.print(("booking, rest of body " + std::to_string(rest_after_ms) + " ms after").c_str(), kBookings);
    uploaded.print("72 MB upload, two thirds after it", kUploads);
    sent.print("kept-alive, request right after", kKeptSending);
    idled.print("kept-alive, silent", kKeptIdle);
    std::printf("%-44s  %.2f s, %s %d\n", "SIGTERM to the end of the process", stop_s,
                WIFEXITED(status) ? "exit status" : "signal", WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
  }
  bench::remove_unless_kept(dir, dir);
}

}  // namespace

int main(int, char** argv) {
  const fs::path binary = bench::server_binary(argv[0]);
  std::printf("server: %s\n", binary.c_str());
  one_stop(binary, 50);
  one_stop(binary, 500);
  return 0;
}
