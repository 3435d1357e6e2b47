// A server killed in the middle of its work leaves files behind; the next
// start of the real server removes its own, and only its own.
#include <unistd.h>

#include <filesystem>
#include <chrono>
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

}  // namespace

TEST(Leftovers, StartUpRemovesWhatAKilledRunLeftBehind) {
  TempDir temp;
  TestServerOptions options;
  options.env = {{"TMPDIR", temp.path().string()}, {"MORVINTA_SINGLE_USER", "1"}};
  TestServer server(options);
  const fs::path backups = server.dir() / "backups";
  fs::create_directories(backups);
  // pid 2^22 + 1 lies above the kernel's largest process id: no such process.
  const std::string gone = std::to_string((1 << 22) + 1);
  const std::string alive = std::to_string(::getpid());
  struct File {
    fs::path path;
    bool removed;
  };
  const std::vector<File> files{
      {temp / ("morvinta-upload-" + gone + "-a1b2c3"), true},    // a spooled upload of a killed server
      {temp / ("morvinta-upload-" + alive + "-d4e5f6"), false},  // one of a server still running
      {temp / "morvinta-uploadQ7x9Zz", false},                   // an untagged one, touched a moment ago
      {temp / "someone-else.tmp", false},
      {backups / ".morvinta_snapshot_4f2a.tmp", true},  // a backup being made
      {backups / ".morvinta_snapshot_4f2a.tmp-journal", true},
      {backups / ".morvinta_sealing_77aa.tmp", true},
      {backups / "morvinta_2026-01-01_0000.db", false},  // a finished backup
      {backups / "notes.tmp", false},
  };
  for (const auto& f : files) write_file(f.path, std::string(1024, 'x'));

  // The next start of the process (the restart route runs start-up anew).
  const auto client = server.client();
  const auto login = client.post_json("/api/v1/auth/auto-login", nlohmann::json::object());
  ASSERT_EQ(login.status, 200) << login.body;
  const HeaderList session{{"x-session-id", login.json().value("session_id", "")}};
  ASSERT_EQ(client.post_json("/api/v1/settings/restart", nlohmann::json::object(), session).status, 200);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (starts(server.log()) < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(starts(server.log()), 2u) << server.log();
  for (const auto& f : files) EXPECT_EQ(!fs::exists(f.path), f.removed) << f.path;
}
