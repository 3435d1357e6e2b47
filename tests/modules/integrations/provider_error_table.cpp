#include "provider_error_table.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "payment_world.hpp"

namespace morvinta::integrations_test {

namespace {

// The log of one row, written to a file of its own and read back.
class LogCapture {
 public:
  LogCapture() : path_(std::filesystem::temp_directory_path() / ("provider_errors_" + std::to_string(::getpid()) + ".log")) {
    core::log::install(*core::log::Filter::parse("info"), std::fopen(path_.c_str(), "w"), true);
  }
  ~LogCapture() {
    core::log::install(core::log::Filter::default_filter(), nullptr, true);
    std::filesystem::remove(path_);
  }
  std::string text() const {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace

harness::FakeAnswer error_answer(const std::string& shape) {
  using harness::FakeProvider;
  if (shape == "401") return FakeProvider::status(401, R"({"error":"unauthorized"})");
  if (shape == "429") return FakeProvider::too_many_requests(30);
  if (shape == "500") return FakeProvider::server_error_300();
  if (shape == "malformed") return FakeProvider::json("{\"_embedded\": [");
  harness::FakeAnswer slow = FakeProvider::json("{}");
  slow.delay = std::chrono::milliseconds(1500);
  return slow;
}

void expect_provider_errors(const std::vector<ProviderErrorRow>& rows) {
  PaymentWorld p;
  for (const auto& row : rows) {
    const std::string name = row.provider + " " + row.route + " " + row.shape;
    const std::string id = p.create(row.provider, row.credentials, row.config);
    const std::string where = " WHERE id = '" + id + "'";
    p.w.api.exec("UPDATE integrations SET last_cursor = 'cursor_before'" + where);
    p.fake.clear_requests();
    p.fake.answer_all(error_answer(row.shape));
    std::string log;
    {
      LogCapture capture;
      const auto r = p.w.post("/api/v1/integrations/" + row.route + "?company_id=acme&id=" + id, Json::object());
      EXPECT_EQ(r.status, 400) << name << r.body;
      EXPECT_EQ(error_key(r), row.key) << name;
      EXPECT_EQ(r.body.find("xxxx"), std::string::npos) << name;
      log = capture.text();
    }
    EXPECT_FALSE(p.fake.requests().empty()) << name;
    EXPECT_EQ(log.find(row.secret), std::string::npos) << name << log;
    if (row.shape == "500") {
      EXPECT_NE(log.find(std::string(200, 'x') + "\u2026"), std::string::npos) << name << log;
      EXPECT_EQ(log.find(std::string(201, 'x')), std::string::npos) << name;
    }
    if (row.route != "sync") continue;
    EXPECT_EQ(p.w.text("SELECT status || ' ' || error FROM integration_runs WHERE integration_id = '" + id + "'"),
              "error " + row.key)
        << name;
    EXPECT_EQ(p.w.text("SELECT last_sync_error FROM integrations" + where), row.key) << name;
    EXPECT_EQ(p.w.text("SELECT last_cursor FROM integrations" + where), "cursor_before") << name;
    if (row.shape == "429") {
      EXPECT_NE(log.find("Retry-After: 30"), std::string::npos) << name << log;
    }
  }
}

}  // namespace morvinta::integrations_test
