// The README's "First steps" commands, taken from the README itself and run
// as written against a fresh server, so the two cannot drift apart.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "support/process.hpp"
#include "support/test_server.hpp"

namespace fs = std::filesystem;
using namespace morvinta::harness;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kReadmeAddress = "http://127.0.0.1:8080";

// The clone the server was built from: MORVINTA_SOURCE_DIR when set, else
// the folder the build was configured from, else the first folder above the
// build that holds the README.
fs::path source_root() {
  if (const char* env = std::getenv("MORVINTA_SOURCE_DIR"); env != nullptr && *env != '\0') return env;
#ifdef MORVINTA_CONFIGURED_SOURCE_DIR
  if (const fs::path configured = MORVINTA_CONFIGURED_SOURCE_DIR; fs::exists(configured / "README.md")) {
    return configured;
  }
#endif
  for (fs::path dir = fs::absolute(morvinta_binary()).parent_path(); dir.has_relative_path(); dir = dir.parent_path()) {
    if (fs::exists(dir / "README.md") && fs::exists(dir / "CMakeLists.txt")) return dir;
  }
  return {};
}

// The indented code lines of the "## First steps" section, in order.
std::string first_steps_commands(const std::string& readme) {
  std::istringstream in(readme);
  std::string line;
  std::string script;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) inside = line == "## First steps";
    if (inside && line.rfind("    ", 0) == 0) script += line.substr(4) + "\n";
  }
  return script;
}

}  // namespace

TEST(ReadmeQuickStart, RunsAsWrittenAgainstAFreshServer) {
  const fs::path root = source_root();
  ASSERT_FALSE(root.empty()) << "README.md not found above " << morvinta_binary();
  std::string script = first_steps_commands(read_file(root / "README.md"));
  ASSERT_NE(script.find("curl"), std::string::npos) << "no commands under \"## First steps\"";
  const auto at = script.find(kReadmeAddress);
  ASSERT_NE(at, std::string::npos) << "the commands name another address than " << kReadmeAddress;
  ASSERT_EQ(script.find(kReadmeAddress, at + 1), std::string::npos) << "the address is to be named once";

  TestServer server;
  script.replace(at, kReadmeAddress.size(), "http://127.0.0.1:" + std::to_string(server.port()));
  TempDir dir;
  write_file(dir / "first-steps.sh", "set -euo pipefail\n" + script);
  ProcessOptions options;
  options.binary = "/bin/bash";
  options.args = {(dir / "first-steps.sh").string()};
  options.cwd = dir.path();
  ChildProcess shell(options);
  ASSERT_EQ(shell.wait(60s), 0) << "stdout:\n" << shell.stdout_text() << "\nstderr:\n" << shell.stderr_text();
  EXPECT_EQ(shell.stderr_text(), "");
  // A comment line "# => text" shows what the command above it answers.
  std::istringstream lines(script);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("# => ", 0) == 0) {
      EXPECT_NE(shell.stdout_text().find(line.substr(5)), std::string::npos) << line;
    }
  }
}
