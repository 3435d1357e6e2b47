// One table of outside failures for the webshop and CRM providers, through
// the server: what the client gets, what the run records, what the log
// holds, and that no credential shows anywhere.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/log.hpp"
#include "outside_service_world.hpp"
#include "support/process.hpp"

namespace morvinta::integrations_test {
namespace {

using harness::FakeAnswer;
using harness::FakeProvider;

// Routes the log into a file for the length of a test.
struct CapturedLog {
  harness::TempDir dir;
  CapturedLog() { core::log::install(*core::log::Filter::parse("info"), std::fopen((dir / "log").c_str(), "a"), true); }
  ~CapturedLog() { core::log::install(core::log::Filter::default_filter(), nullptr, true); }
  std::string text() const { return harness::read_file(dir / "log"); }
};

struct ProviderUnderTest {
  std::string kind;
  Json credentials;
  std::string secret;       // must appear in no answer, row or log line
  bool body_in_log = true;  // the CRMs log the answer's body, cut; the shops only its status
};

const ProviderUnderTest kProviders[] = {
    {"shopify", {{"access_token", "shpat_S3cretT0ken"}}, "S3cretT0ken", false},
    {"woocommerce", {{"consumer_key", "ck_S3cretKey"}, {"consumer_secret", "cs_S3cretS3cret"}}, "S3cret", false},
    {"pipedrive", {{"api_token", "S3cret+T0ken"}}, "S3cret", true},
    {"hubspot", {{"access_token", "pat-S3cretT0ken"}}, "S3cret", true},
};

FakeAnswer slow_answer() {
  FakeAnswer a = FakeProvider::json("{}");
  a.delay = std::chrono::milliseconds(1300);  // past the one-second time-out
  return a;
}

struct Row {
  std::string what;
  std::string operation;  // "test" or "sync"
  FakeAnswer answer;
  std::string key;
};

const std::string kLongBody(300, 'x');

std::vector<Row> rows() {
  return {{"401 in the test", "test", FakeProvider::status(401), "error.integrations.invalid_credentials"},
          {"500 in the test", "test", FakeProvider::server_error_300(), "error.integrations.provider"},
          {"401 in a sync", "sync", FakeProvider::status(401), "error.integrations.provider"},
          {"429 in a sync", "sync", FakeProvider::too_many_requests(30), "error.integrations.provider"},
          {"500 in a sync", "sync", FakeProvider::server_error_300(), "error.integrations.provider"},
          {"malformed JSON", "sync", FakeProvider::json("{\"orders\": [tru"), "error.integrations.provider"},
          {"slower than the time-out", "sync", slow_answer(), "error.integrations.network"}};
}

class ProviderErrorsShopCrm : public ::testing::Test, public OutsideServiceWorld {};

TEST_F(ProviderErrorsShopCrm, EveryFailureHasItsKeyAndKeepsTheCursor) {
  CapturedLog log;
  for (const auto& provider : kProviders) {
    const std::string id = add(provider.kind, provider.credentials);
    w.api.exec("UPDATE integrations SET last_cursor = 'kept' WHERE id = '" + id + "'");
    for (const auto& row : rows()) {
      SCOPED_TRACE(provider.kind + ": " + row.what);
      fake.answer_all(row.answer);
      const auto r = row.operation == "test" ? test(id) : sync(id);
      EXPECT_EQ(r.status, 400) << r.body;
      EXPECT_EQ(error_key(r), row.key);
      EXPECT_EQ(r.body.find(provider.secret), std::string::npos);
      EXPECT_EQ(r.body.find("xxxxx"), std::string::npos);
      if (row.operation == "sync") {
        EXPECT_EQ(w.text("SELECT last_sync_status || '|' || last_sync_error || '|' || last_cursor FROM integrations "
                         "WHERE id = '" + id + "'"),
                  "error|" + row.key + "|kept");
        EXPECT_EQ(w.text("SELECT error FROM integration_runs WHERE integration_id = '" + id +
                         "' ORDER BY started_at DESC, rowid DESC LIMIT 1"),
                  row.key);
      }
    }
    EXPECT_FALSE(fake.requests().empty());
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM integration_runs WHERE instr(IFNULL(error, ''), 'xxx') > 0"), 0);
    fake.clear_answer_all();
    fake.clear_requests();
  }
  const std::string text = log.text();
  for (const auto& provider : kProviders) EXPECT_EQ(text.find(provider.secret), std::string::npos) << provider.kind;
  const std::string cut = std::string(200, 'x') + "\u2026";
  EXPECT_NE(text.find("Pipedrive /organizations returned 500 Internal Server Error: " + cut), std::string::npos);
  EXPECT_NE(text.find("HubSpot /companies returned 500 Internal Server Error: " + cut), std::string::npos);
  EXPECT_NE(text.find("HubSpot /account-info returned 500 Internal Server Error: " + cut), std::string::npos);
  EXPECT_EQ(text.find(std::string(201, 'x')), std::string::npos);
  EXPECT_NE(text.find("Shopify /orders.json returned 429 Too Many Requests"), std::string::npos);
  EXPECT_NE(text.find("WooCommerce /system_status returned 500 Internal Server Error"), std::string::npos);
  EXPECT_NE(text.find("WooCommerce /orders was rate limited; Retry-After: 30"), std::string::npos);
  EXPECT_NE(text.find("Pipedrive /organizations was rate limited; Retry-After: 30"), std::string::npos);
  EXPECT_NE(text.find("parse JSON: "), std::string::npos);
}

}  // namespace
}  // namespace morvinta::integrations_test
