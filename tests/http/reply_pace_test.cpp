// A reply lasts as long as the client keeps taking it: one read slowly but
// steadily is written to the end, however long that takes, while one that
// falls behind the minimum rate or stops reading is dropped. A client that
// stops reading holds no file open and is the first to give up its place.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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
