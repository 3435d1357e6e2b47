// A reply lasts as long as the client keeps taking it: one read slowly but
// steadily is written to the end, however long that takes, while one that
// falls behind the minimum rate or stops reading is dropped. A client that
// stops reading holds no file open and is the first to give up its place.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/reply_pace.hpp"
#include "support/paced_reader.hpp"
#include "support/process.hpp"
#include "support/raw_connection.hpp"
#include "running_server.hpp"

namespace morvinta::http {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using harness::Pace;
using harness::PacedReader;
using harness::RawConnection;
using harness::TempDir;

// Far more than the socket buffers of both ends take in at once, so that
// most of it waits on the client.
constexpr std::size_t kLargeReply = 12 * 1024 * 1024;

std::string random_bytes(std::size_t size) {
  std::string content(size, '\0');
  std::mt19937 rng(7);
  for (auto& c : content) c = static_cast<char>(rng() % 64 + 48);
  return content;
}

// Descriptors of this process open on `file`.
std::size_t open_on(const fs::path& file) {
  std::size_t count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(entry.path(), link_ec) == file) ++count;
  }
  return count;
}

// Until `done` holds or `limit` passes; whether it held.
template <class Condition>
bool eventually(Condition done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// "/big" answers `content` as a string or from `file`; other paths "ok".
HttpServer::Application large_reply(const std::string& content, const fs::path& file, bool from_file) {
  return [&content, file, from_file](Request& request) {
    if (request.path != "/big") return Response::text(200, "ok");
    Response r;
    r.headers.set("content-type", "application/octet-stream");
    if (from_file) {
      r.file = file;
      r.file_size = fs::file_size(file);
    } else {
      r.body = content;
    }
    return r;
  };
}

// A client behind a receive buffer of `buffer` bytes that reads `rate`
// bytes a second (from `stop_at` on, nothing), its window reopening once
// `reopen` bytes of the buffer are free, looked at once a second as the
// server does, while the server still has some of the reply to hand over.
// When its reply of `reply` bytes is dropped, if it is.
struct ModelClient {
  double buffer;
  double reopen;
  double rate;
  double stop_at = 1e9;
  double reply = 8.7e6;
  bool window_known = true;
};

std::optional<double> dropped_at(const ModelClient& c, double horizon) {
  ReplyPace pace(ReplyRules{});  // the server's defaults
  const auto start = ReplyPace::Clock::time_point{} + std::chrono::hours(1);
  pace.begin(start, 0);
  pace.write_begins(start);
  double acked = 0, held = 0;
  bool open = true;
  for (int tick = 0; tick <= horizon * 10 && acked < c.reply; ++tick) {
    const double t = tick * 0.1;
    const double step = t < c.stop_at ? c.rate * 0.1 : 0;
    const double taken_now = std::min(held, step);
    held -= taken_now;
    const double free = c.buffer - held;
    if (!open && free >= c.reopen) open = true;
    if (open) {
      const double sent = std::min(free, c.reply - acked);
      acked += sent;
      held += sent;
      if (c.buffer - held < 1460) open = false;
    }
    if (tick % 10 != 0) continue;  // a look a second
    const auto now = start + std::chrono::milliseconds(static_cast<long long>(t * 1000));
    TcpProgress progress;
    progress.acknowledged = static_cast<std::uint64_t>(acked);
    progress.segment = 1460;
    if (c.window_known) progress.window = open ? static_cast<std::uint64_t>(c.buffer - held) : 0;
    pace.observe(now, progress);
    if (pace.judge(now) == ReplyPace::Verdict::Drop) return t;
  }
  return std::nullopt;
}

TEST(ReplyPace, SteadyReadersAboveTheFloorKeepTheirReplyAndStalledOnesAreDropped) {
  struct Case {
    const char* name;
    ModelClient client;
    bool kept;
    double no_sooner = 0;   // a drop not before, in seconds
    double no_later = 1e9;  // nor after
  };
  const Case cases[] = {
      // The loopback figures: a 128 KB buffer that reopens 64 KiB at a time.
      {"1.1 KiB/s behind 128 KB", {128000, 65536, 1126, 1e9, 600e3}, true},
      {"2 KiB/s behind 128 KB", {128000, 65536, 2048, 1e9, 1.2e6}, true},
      {"8 KiB/s behind 128 KB", {128000, 65536, 8192}, true},
      {"24 KiB/s behind 128 KB", {128000, 65536, 24576}, true},
      {"2 KiB/s behind an 8 KB buffer", {8192, 6144, 2048, 1e9, 600e3}, true},
      {"2 KiB/s, the window unknown", {8192, 6144, 2048, 1e9, 600e3, false}, true},
      {"2 KiB/s behind a 1 MB buffer", {1e6, 65536, 2048, 1e9, 1.5e6}, true},
      {"stalled behind 128 KB", {128000, 65536, 0}, false, 15, 151},
      {"stalled after 30 s at 4 KiB/s", {128000, 65536, 4096, 30}, false, 45, 200},
      {"stalled behind 8 KB", {8192, 6144, 0}, false, 15, 40},
      {"half the floor", {128000, 65536, 512, 1e9, 2e6}, false},
  };
  for (const auto& c : cases) {
    const auto dropped = dropped_at(c.client, 4000);
    if (c.kept) {
      EXPECT_FALSE(dropped) << c.name << ": dropped after " << dropped.value_or(0) << " s";
      continue;
    }
    ASSERT_TRUE(dropped) << c.name << ": still served";
    EXPECT_GE(*dropped, c.no_sooner) << c.name;
    EXPECT_LE(*dropped, c.no_later) << c.name;
  }
}

TEST(ReplyPace, AReplyGoesOnWhileTheClientTakesItAndIsDroppedWhenItFallsBehind) {
  TempDir dir;
  const auto file = dir.path() / "big.bin";
  const std::string content = random_bytes(kLargeReply);
  std::ofstream(file, std::ios::binary) << content;

  auto options = RunningServer::small_options();
  options.reply_min_rate = 256 * 1024;  // bytes a second
  options.reply_rate_grace = 1s;
  options.reply_timeout = 2s;
  struct Reader {
    const char* name;
    Pace pace;
    bool whole;
  };
  const Reader readers[] = {
      // 2.5 MB a second: some five seconds for the reply, more than twice
      // the longest the client may take nothing.
      {"steady", {128 * 1024, 50ms}, true},
      // 160 KiB a second: never silent for long, but behind the minimum.
      {"trickling", {16 * 1024, 100ms}, false},
      {"stalled", {0, 100ms}, false},
  };
  for (const bool from_file : {false, true}) {
    RunningServer server(large_reply(content, file, from_file), options);
    std::vector<std::future<harness::PacedReply>> replies;
    for (const auto& reader : readers) {
      replies.push_back(std::async(std::launch::async, [&server, pace = reader.pace] {
        return harness::read_paced(server.port(), "GET /big HTTP/1.1\r\nHost: x\r\n\r\n", pace, 20s);
      }));
    }
    for (std::size_t i = 0; i < replies.size(); ++i) {
      const auto reply = replies[i].get();
      const std::string name = std::string(from_file ? "file, " : "string, ") + readers[i].name;
      EXPECT_EQ(reply.status, 200) << name;
      EXPECT_EQ(reply.length, content.size()) << name;
      EXPECT_EQ(reply.whole(), readers[i].whole) << name << ": " << reply.body.size() << " bytes";
      if (readers[i].whole) {
        EXPECT_TRUE(reply.body == content) << name << ": the body differs";
      } else {
        EXPECT_TRUE(reply.cut) << name << ": still open after " << reply.body.size() << " bytes";
      }
    }
  }
}

// A client with a small receive buffer (and, where given, a small segment
// size) asking for "/big" and reading `step` bytes every `every`: the body
// it got, and whether the server cut it.
struct SmallBufferRead {
  std::string body;
  bool cut = false;
};

SmallBufferRead read_through_small_buffer(std::uint16_t port, int receive_buffer, int segment, std::size_t step,
                                          std::chrono::milliseconds every, std::chrono::seconds give_up) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_GE(fd, 0);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  if (segment > 0) ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string request = "GET /big HTTP/1.1\r\nHost: x\r\n\r\n";
  EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  SmallBufferRead out;
  std::string received;
  std::size_t length = std::string::npos;
  std::size_t head_end = std::string::npos;
  const auto until = std::chrono::steady_clock::now() + give_up;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(every);
    if (step == 0) {
      // Takes nothing: only a reset shows that the server let go.
      pollfd look{fd, POLLRDHUP, 0};
      out.cut = ::poll(&look, 1, 0) > 0 && (look.revents & (POLLERR | POLLHUP | POLLRDHUP)) != 0;
      if (out.cut) break;
      continue;
    }
    std::size_t want = step;
    while (want > 0) {
      const auto n = ::recv(fd, buffer, std::min(want, sizeof buffer), MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) {
        out.cut = true;
        break;
      }
      received.append(buffer, static_cast<std::size_t>(n));
      want -= static_cast<std::size_t>(n);
    }
    if (head_end == std::string::npos && (head_end = received.find("\r\n\r\n")) != std::string::npos) {
      const auto at = received.find("Content-Length: ");
      if (at != std::string::npos) length = std::stoul(received.substr(at + 16));
    }
    if (out.cut || (head_end != std::string::npos && received.size() - head_end - 4 >= length)) break;
  }
  ::close(fd);
  if (head_end != std::string::npos) out.body = received.substr(head_end + 4);
  return out;
}

TEST(ReplyPace, AReaderAt2KiBASecondBehindASmallBufferGetsTheWholeReply) {
  // Short limits in place of the real ones: its window closes for seconds at
  // a time, far longer than the client may take nothing with room to spare.
  auto options = RunningServer::small_options();
  options.reply_min_rate = 1024;
  options.reply_rate_grace = 1s;
  options.reply_timeout = 1s;
  options.reply_stall = 200ms;
  const std::string content = random_bytes(20 * 1024);
  // For the reader that stalls: more than the buffers of both ends hold.
  const std::string large = random_bytes(kLargeReply);
  TempDir dir;
  const auto file = dir.path() / "big.bin";
  std::ofstream(file, std::ios::binary) << content;
  const auto large_file = dir.path() / "large.bin";
  std::ofstream(large_file, std::ios::binary) << large;
  // Every reader at once: each takes some ten seconds.
  struct Run {
    std::string name;
    std::future<SmallBufferRead> steady, stalled;
  };
  std::vector<std::unique_ptr<RunningServer>> servers;
  std::vector<Run> runs;
  for (const bool from_file : {false, true}) {
    servers.push_back(std::make_unique<RunningServer>(large_reply(content, file, from_file), options));
    const auto port = servers.back()->port();
    servers.push_back(std::make_unique<RunningServer>(large_reply(large, large_file, from_file), options));
    const auto large_port = servers.back()->port();
    for (const int segment : {0, 1460}) {
      runs.push_back({std::string(from_file ? "file" : "string") + ", segment " + std::to_string(segment),
                      std::async(std::launch::async, [=] {
                        return read_through_small_buffer(port, 4096, segment, 1024, 500ms, 40s);
                      }),
                      std::async(std::launch::async, [=] {
                        return read_through_small_buffer(large_port, 4096, segment, 0, 500ms, 30s);
                      })});
    }
  }
  for (auto& run : runs) {
    const auto read = run.steady.get();
    EXPECT_FALSE(read.cut) << run.name << ": cut after " << read.body.size() << " bytes";
    EXPECT_TRUE(read.body == content) << run.name << ": " << read.body.size() << " of " << content.size() << " bytes";
    EXPECT_TRUE(run.stalled.get().cut) << run.name << ": a reader that takes nothing still served after 30 s";
  }
}

TEST(ReplyPace, AClientThatDoesNotReadLetsGoOfItsFileAndItsPlace) {
  TempDir dir;
  const auto file = fs::canonical(dir.path()) / "big.bin";
  std::ofstream(file, std::ios::binary) << random_bytes(kLargeReply);

  auto options = RunningServer::small_options();
  options.max_connections = 2;
  options.reserved_connections = 0;
  options.first_byte_timeout = 60s;
  options.reply_stall = 200ms;
  options.reply_timeout = 60s;
  RunningServer server(large_reply({}, file, true), options);

  RawConnection idle(server.port());
  std::this_thread::sleep_for(1100ms);  // long enough between requests to go for room
  PacedReader unread(server.port(), "GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(unread.read_head(10s));  // the file is open by now
  EXPECT_TRUE(eventually([&] { return open_on(file) == 0; }, 10s))
      << "the file stays open while its client reads nothing";

  // No place left: the connection that does not read goes, not the one that
  // has waited longest for a request.
  RawConnection newcomer(server.port());
  newcomer.send("GET /small HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(newcomer.read_reply().status, 200);
  const auto cut = unread.read({0, 100ms}, 10s);
  EXPECT_TRUE(cut.cut);
  EXPECT_EQ(idle.end(200ms), RawConnection::End::Open);
  idle.send("GET /small HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(idle.read_reply().status, 200);
}

TEST(ReplyPace, AClientReadingAgainGetsItsFileReplyWhole) {
  TempDir dir;
  const auto file = dir.path() / "big.bin";
  const std::string content = random_bytes(kLargeReply);
  std::ofstream(file, std::ios::binary) << content;
  auto options = RunningServer::small_options();
  options.reply_stall = 100ms;
  options.reply_timeout = 10s;
  RunningServer server(large_reply(content, file, true), options);

  PacedReader reader(server.port(), "GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
  std::this_thread::sleep_for(1s);  // a pause: the file is let go meanwhile
  const auto reply = reader.read({1024 * 1024, 10ms}, 20s);
  EXPECT_TRUE(reply.whole()) << reply.body.size() << " bytes";
  EXPECT_TRUE(reply.body == content) << "the file was taken up where it was left";
}

}  // namespace
}  // namespace morvinta::http
