// The tests' hooks live in the server built for the tests alone: `morvinta`
// reads none of the MORVINTA_TEST_ variables, so a pause folder set for it
// holds nothing; the hooked server holds a read at its row while the folder
// names it, and refuses a number of its hooks that is not above 0.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/sanitizer.hpp"
#include "support/server_calls.hpp"
#include "support/test_server.hpp"
#include "support/waits.hpp"

using namespace morvinta::harness;
namespace fs = std::filesystem;

namespace {

// A pause folder that names the row point of a read from the start.
struct RowHeld {
  TempDir folder;
  RowHeld() { std::ofstream(folder / "request-read-row") << "held\n"; }
  fs::path reached() const { return folder / "request-read-row.reached"; }
  void let_go() { fs::remove(folder / "request-read-row"); }
};

TEST(TestHooks, TheServerItselfReadsNoneOfThem) {
  RowHeld pause;
  TestServerOptions options;
  options.env["MORVINTA_SINGLE_USER"] = "1";
  options.env["MORVINTA_TEST_PAUSE_FOLDER"] = pause.folder.path().string();
  options.env["MORVINTA_TEST_LOG_LIMIT_BYTES"] = "0";
  options.env["MORVINTA_TEST_LOG_GAP_MS"] = "soon";
  TestServer server(options);
  auto client = server.client();
  const auto session = signed_in(client);
  auto read = std::async(std::launch::async, [&] { return server.client().get("/api/v1/companies", session); });
  // Bounded only for a server that does hold it, which is then let go.
  const bool answered = read.wait_for(std::chrono::seconds(60) * kSanitizerSlowdown) == std::future_status::ready;
  EXPECT_FALSE(fs::exists(pause.reached()));
  pause.let_go();
  EXPECT_TRUE(answered) << "the server held a read at the tests' pause point";
  const auto result = read.get();
  EXPECT_EQ(result.status, 200) << result.body;
}

TEST(TestHooks, TheHookedServerHoldsAReadAtItsRowWhileTheFolderNamesIt) {
  RowHeld pause;
  TestServerOptions options;
  options.test_hooks = true;
  options.env["MORVINTA_SINGLE_USER"] = "1";
  options.env["MORVINTA_TEST_PAUSE_FOLDER"] = pause.folder.path().string();
  TestServer server(options);
  auto client = server.client();
  // The sign-in only writes: it passes no row point of a read.
  const auto session = signed_in(client);
  auto read = std::async(std::launch::async, [&] { return server.client().get("/api/v1/companies", session); });
  const bool reached = eventually([&] { return fs::exists(pause.reached()); });
  EXPECT_TRUE(reached) << "the read never came to its row";
  EXPECT_EQ(read.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the read was not held";
  pause.let_go();
  const auto answered = read.get();
  EXPECT_EQ(answered.status, 200) << answered.body;
}

TEST(TestHooks, TheHookedServerRefusesANumberThatIsNotAboveZero) {
  struct Case {
    const char* variable;
    const char* value;
  };
  const Case cases[] = {
      {"MORVINTA_TEST_LOG_LIMIT_BYTES", "0"},     {"MORVINTA_TEST_LOG_LIMIT_BYTES", "-4000000"},
      {"MORVINTA_TEST_LOG_LIMIT_BYTES", "4 MB"},  {"MORVINTA_TEST_LOG_LIMIT_BYTES", "99999999999999999999"},
      {"MORVINTA_TEST_LOG_GAP_MS", "0"},          {"MORVINTA_TEST_LOG_GAP_MS", "1.5"},
      {"MORVINTA_TEST_LOG_GAP_MS", " 900"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    TempDir dir;
    ProcessOptions options;
    options.binary = morvinta_hooked_binary();
    options.cwd = dir.path();
    options.env = {{"DATABASE_URL", "sqlite:" + (dir / "morvinta.db").string()}, {"PORT", "0"},
                   {c.variable, c.value}};
    const auto result = run_to_exit(options);
    EXPECT_EQ(result.exit_code, 101);
    EXPECT_NE(result.stderr_text.find(std::string(c.variable) + " must be a whole number above 0, not \"" + c.value +
                                      "\""),
              std::string::npos)
        << result.stderr_text;
    EXPECT_FALSE(fs::exists(dir / "morvinta.db")) << "the refused start opened the database";
  }
}

}  // namespace
