/*
 * Drives the test or sync route once for each row while the fake gives a faulty answer, and checks
 * the error key, the log and, for a sync, what is stored. All rows share one server, so requests
 * are cleared and the log position is noted before each call.
 */
#include "provider_error_table.hpp"

#include <gtest/gtest.h>

#include "payment_world.hpp"

namespace morvinta::integrations_test {

harness::FakeAnswer error_answer(const std::string& shape) {
  using harness::FakeProvider;
  if (shape == "401") return FakeProvider::status(401, R"({"error":"unauthorized"})");
  if (shape == "429") return FakeProvider::too_many_requests(30);
  if (shape == "500") return FakeProvider::server_error_300();
  // The array is never closed, so parsing fails although the status is 200.
  if (shape == "malformed") return FakeProvider::json("{\"_embedded\": [");
  // Any other shape ends up here, so a misspelt one behaves as "slow".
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
    // A known cursor is planted so that a failed sync which moves it is noticed.
    p.w.api.exec("UPDATE integrations SET last_cursor = 'cursor_before'" + where);
    p.fake.clear_requests();
    p.fake.answer_all(error_answer(row.shape));
    // The log grows over all rows; cutting it here keeps earlier rows' lines out of the searches.
    const std::size_t logged_before = p.provider.log().size();
    const auto r = p.w.post("/api/v1/integrations/" + row.route + "?company_id=acme&id=" + id, Json::object());
    EXPECT_EQ(r.status, 400) << name << r.body;
    EXPECT_EQ(error_key(r), row.key) << name;
    // The 500 answer's body consists of x's, so a run of them in the reply means the provider's
    // text was passed on.
    EXPECT_EQ(r.body.find("xxxx"), std::string::npos) << name;
    const std::string log = p.provider.log().substr(logged_before);
    EXPECT_FALSE(p.fake.requests().empty()) << name;
    EXPECT_EQ(log.find(row.secret), std::string::npos) << name << log;
    if (row.shape == "500") {
      // Of the 300 characters exactly 200 may be logged: 200 and the ellipsis must appear, 201 in
      // a row must not.
      EXPECT_NE(log.find(std::string(200, 'x') + "\u2026"), std::string::npos) << name << log;
      EXPECT_EQ(log.find(std::string(201, 'x')), std::string::npos) << name;
    }
    // The remaining checks concern the stored run and cursor, which only a sync row is checked
    // for.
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
