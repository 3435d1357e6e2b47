// What `make run` prints before the server starts: the address, database and
// log the server is about to use, read as start-up reads them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/process.hpp"

using namespace morvinta::harness;
using namespace std::chrono_literals;

namespace {

struct NoticeCase {
  const char* name;
  std::map<std::string, std::string> env;  // "{dir}" stands for the working directory
  std::string config_env;                  // written to the working directory when not empty
  std::vector<std::string> expected;       // lines of the notice, "{dir}" as above
};

std::string in_dir(std::string text, const std::string& dir) {
  for (auto at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at + dir.size())) {
    text.replace(at, 5, dir);
  }
  return text;
}

}  // namespace

TEST(RunNotice, NamesAddressDatabaseAndLogAsStartUpReadsThem) {
  const std::vector<NoticeCase> cases = {
      {"defaults",
       {},
       "",
       {"Morvinta listens on http://127.0.0.1:8080 with the database ./data/morvinta.db.",
        "It writes to ./morvinta.log, not here; Ctrl+C stops it."}},
      {"environment",
       {{"PORT", "9123"}, {"MORVINTA_BIND", "0.0.0.0"}, {"DATABASE_URL", "sqlite:{dir}/books/firm.db"}},
       "",
       {"Morvinta listens on http://0.0.0.0:9123 with the database {dir}/books/firm.db.",
        "It writes to {dir}/books/morvinta.log, not here; Ctrl+C stops it."}},
      {"config.env wins over the environment",
       {{"PORT", "9000"}},
       "# local\nPORT = 7001\nMORVINTA_BIND=::1\n",
       {"Morvinta listens on http://[::1]:7001 with the database ./data/morvinta.db."}},
      {"a free port",
       {{"PORT", "0"}},
       "",
       {"Morvinta listens on http://127.0.0.1 (a free port, named in its log) with the database ./data/morvinta.db."}},
      {"no address",
       {{"MORVINTA_BIND", "localhost"}},
       "",
       {"Morvinta cannot start: MORVINTA_BIND is no IP address (e.g. 127.0.0.1 or 0.0.0.0); see ./morvinta.log."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir cwd;
    const std::string dir = cwd.path().string();
    if (!c.config_env.empty()) write_file(cwd / "config.env", c.config_env);
    ProcessOptions options;
    options.binary = morvinta_binary().parent_path() / "morvinta_notice";
    options.cwd = cwd.path();
    for (const auto& [k, v] : c.env) options.env[k] = in_dir(v, dir);
    ChildProcess notice(options);
    ASSERT_EQ(notice.wait(30s), 0) << notice.stderr_text();
    const std::string out = notice.stdout_text();
    for (const auto& line : c.expected) EXPECT_NE(out.find(in_dir(line, dir) + "\n"), std::string::npos) << out;
  }
}
