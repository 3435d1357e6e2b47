// A server killed in the middle of its work leaves work files behind; the
// next start of the real server removes those of ended runs, and only those:
// the files of a server still running, and of its own run, stay.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_server.hpp"

using namespace morvinta::harness;
namespace fs = std::filesystem;

namespace {

std::size_t starts(const std::string& log) {
  std::size_t n = 0;
  for (auto at = log.find("Server listening on http://"); at != std::string::npos;
       at = log.find("Server listening on http://", at + 1)) {
    ++n;
  }
  return n;
}

HeaderList sign_in(const TestServer& server) {
  const auto login = server.client().post_json("/api/v1/auth/auto-login", nlohmann::json::object());
  if (login.status != 200) throw std::runtime_error("auto-login: " + login.body);
  return {{"x-session-id", login.json().value("session_id", "")}};
}

// Restarts the process through its route (start-up runs anew) and waits for
// the next start.
void restart(const TestServer& server, const HeaderList& session) {
  const std::size_t before = starts(server.log());
  ASSERT_EQ(server.client().post_json("/api/v1/settings/restart", nlohmann::json::object(), session).status, 200);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (starts(server.log()) <= before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(starts(server.log()), before + 1) << server.log();
}

TestServerOptions in_temp(const TempDir& temp) {
  TestServerOptions options;
  options.env = {{"TMPDIR", temp.path().string()}, {"MORVINTA_SINGLE_USER", "1"}};
  return options;
}

// The work files in `dir` whose names start with `prefix`.
std::vector<fs::path> files_starting(const fs::path& dir, const std::string& prefix) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with(prefix)) out.push_back(entry.path());
  }
  return out;
}

// An upload whose body never arrives whole: the server spools it to a work
// file as it comes, and keeps that file while the request lasts.
class HalfSentUpload {
 public:
  HalfSentUpload(const TestServer& server, const HeaderList& session) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("no connection");
    }
    std::string head = "POST /api/v1/settings/backup/restore HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                       "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 1000000\r\n";
    for (const auto& [name, value] : session) head += name + ": " + value + "\r\n";
    head += "\r\n--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"b.db\"\r\n\r\nSQLite format 3";
    if (::send(fd_, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) {
      throw std::runtime_error("send failed");
    }
  }
  ~HalfSentUpload() { ::close(fd_); }

 private:
  int fd_ = -1;
};

std::optional<fs::path> wait_for_file(const fs::path& dir, const std::string& prefix) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto found = files_starting(dir, prefix); !found.empty()) return found.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

}  // namespace

TEST(Leftovers, StartUpRemovesTheWorkFilesOfEndedRunsOnly) {
  TempDir temp;
  TestServer server(in_temp(temp));
  const auto session = sign_in(server);
  const fs::path backups = server.dir() / "backups";
  fs::create_directories(backups);
  // pid 2^22 + 1 lies above the kernel's largest process id: no such process.
  const std::string gone = std::to_string((1 << 22) + 1);
  const std::string alive = std::to_string(::getpid());  // a server still running beside it
  const std::string self = std::to_string(server.pid());  // the restart keeps the id, not the run
  struct File {
    fs::path path;
    bool removed;
  };
  const std::vector<File> files{
      {temp / ("morvinta-work-" + gone + ".0123abcd-snapshot-a1b2c3"), true},
      {temp / ("morvinta-work-" + gone + ".0123abcd-snapshot-a1b2c3-journal"), true},
      {temp / ("morvinta-work-" + self + ".0123abcd-zip-x1y2z3"), true},
      {temp / ("morvinta-work-" + alive + ".0123abcd-dump-d4e5f6"), false},
      {temp / "morvinta-work-garbage", false},
      {temp / ("morvinta-upload-" + gone + "-a1b2c3"), true},  // named by an earlier version
      {temp / ("morvinta-upload-" + alive + "-d4e5f6"), false},
      {temp / "morvinta_copy_Q7x9Zz", false},  // untagged, touched a moment ago
      {temp / "morvinta_zip_R8y0Aa", true},    // untagged, two hours old
      {temp / "someone-else.tmp", false},
      {backups / ".morvinta_snapshot_4f2a.tmp", true},  // untagged backup snapshot
      {backups / (".morvinta_snapshot_" + gone + ".0123abcd-4f2a.tmp-journal"), true},
      {backups / (".morvinta_sealing_" + alive + ".0123abcd-77aa.tmp"), false},
      {backups / "morvinta_2026-01-01_0000.db", false},  // a finished backup
      {backups / "notes.tmp", false},
  };
  for (const auto& f : files) write_file(f.path, std::string(1024, 'x'));
  fs::last_write_time(temp / "morvinta_zip_R8y0Aa", fs::file_time_type::clock::now() - std::chrono::hours(2));
  // An OCR run's folder of a killed server, with its files.
  const fs::path folder = temp / ("morvinta-work-" + gone + ".0123abcd-ocr-k9L8m7");
  fs::create_directories(folder);
  write_file(folder / "in.png", "x");

  restart(server, session);
  for (const auto& f : files) EXPECT_EQ(!fs::exists(f.path), f.removed) << f.path;
  EXPECT_FALSE(fs::exists(folder));
}

// The files a server makes name its process and are readable by its user
// only; a server starting beside it leaves them alone, one starting after it
// was killed removes them.
TEST(Leftovers, AServerStillRunningKeepsItsFilesAKilledOneLosesThem) {
  TempDir temp;
  auto first = std::make_unique<TestServer>(in_temp(temp));
  const HalfSentUpload upload(*first, sign_in(*first));
  const auto spooled = wait_for_file(temp.path(), "morvinta-work-" + std::to_string(first->pid()) + ".");
  ASSERT_TRUE(spooled) << "no spooled upload in " << temp.path();
  EXPECT_NE(spooled->filename().string().find("-upload-"), std::string::npos) << *spooled;
  struct stat st {};
  ASSERT_EQ(::stat(spooled->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  {
    const TestServer beside(in_temp(temp));
    EXPECT_TRUE(fs::exists(*spooled));
  }
  first->stop();  // killed in the middle of the upload
  first.reset();
  EXPECT_TRUE(fs::exists(*spooled));
  const TestServer next(in_temp(temp));
  EXPECT_FALSE(fs::exists(*spooled));
  EXPECT_NE(next.log().find("Removed a leftover of an earlier run: " + spooled->string()), std::string::npos)
      << next.log();
}

// With backups on, start-up makes a backup at once; the sweep of leftovers
// runs before it begins and never touches the files of this run. A start
// soon after keeps the earlier start's file (within one minute too) and
// makes one of its own.
TEST(Leftovers, TheBackupAtStartUpIsMade) {
  TempDir temp;
  TestServer server(in_temp(temp));
  const auto session = sign_in(server);
  const auto saved = server.client().post_json("/api/v1/settings?company_id=default",
                                               {{"key", "backup_enabled"}, {"value", "true"}}, session);
  ASSERT_EQ(saved.status, 200) << saved.body;
  const fs::path backups = server.dir() / "backups";
  for (std::size_t start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    // Through the route first (the process runs anew), then from outside
    // (a new process, whose log starts afresh).
    std::size_t logged = 0;
    if (start == 1) {
      logged = server.log().size();
      restart(server, session);
    } else {
      server.restart();
    }
    // What this start logged.
    const auto since_start = [&] { return server.log().substr(logged); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (since_start().find("Start-up backup created") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline && since_start().find("Backup failed") == std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string log = since_start();
    EXPECT_NE(log.find("Start-up backup created: " + backups.string() + "/morvinta_"), std::string::npos) << log;
    EXPECT_EQ(log.find("Manual backup created"), std::string::npos) << log;
    EXPECT_EQ(log.find("Backup failed"), std::string::npos) << log;
    EXPECT_EQ(files_starting(backups, "morvinta_").size(), start);
    EXPECT_TRUE(files_starting(backups, ".morvinta_").empty());
  }
}
